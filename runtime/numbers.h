#pragma once
// The program's number conversions: where a value becomes a whole number it
// is rounded to nearest with ties to even, whatever the floating-point
// rounding mode is set to.

#include <cstdint>

namespace runtime {

// `value` rounded to the nearest whole number, ties to even (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// `value` as a 16-bit integer (a position, a character code, a column, a
// frequency); outside -32768..32767 after rounding, or not a number, fails
// with "Overflow".
std::int16_t toInteger16(double value);

}  // namespace runtime
