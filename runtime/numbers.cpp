/*
 * Rounds by explicit tie handling, then checks the range on the rounded value.
 */
#include "runtime/numbers.h"

#include <cmath>

#include "runtime/failure.h"

namespace runtime {

double roundHalfEven(double value) {
  const double whole = std::trunc(value);
  const double fraction = value - whole;  // exact: same sign, and |whole| is at least |value| / 2
  if (std::fabs(fraction) != 0.5) return std::round(value);
  // For -3.5 whole is -3, odd, so the result is -4; -2.5 stays at -2.
  return std::fmod(whole, 2.0) == 0 ? whole : whole + (value > 0 ? 1 : -1);
}

std::int16_t toInteger16(double value) {
  const double rounded = roundHalfEven(value);
  // Negated so that NaN, which fails both comparisons, overflows too.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) raiseFailure(FailureKind::overflow);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace runtime
