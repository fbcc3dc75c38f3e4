#pragma once
// The line cipher: every byte above 32 moves up (encryption) or down
// (decryption) by the key sum plus the rounded-down natural logarithm of its
// position in the line. Blanks and control bytes pass unchanged but still
// count as positions. Lines are independent; each starts at position 1.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace transform {

// Positions are 16-bit: 32767 is a line's last one.
inline constexpr std::size_t lastPosition = 32767;
// The blank and every control byte pass unchanged.
inline constexpr unsigned highestKept = 32;

// floor(ln(position) + keySum) for a position 1 to 32767 and a key sum that
// is a whole number 0 to 36. A position below 1 fails with "Illegal function
// call", one above 32767 with "Overflow"; so does a key sum out of range.
int positionShift(int position, float keySum);

// The encrypted line, as long as `line`. A byte whose raised code would pass
// 255 fails the whole line with "Illegal function call"; nothing is returned.
std::string encryptLine(std::string_view line, float keySum);

// The plain line, as long as `line`. A byte above 32 whose lowered code would
// go below 0 fails the whole line with "Illegal function call".
std::string decryptLine(std::string_view line, float keySum);

// The same into `out`, which is as long as `line`, without raising for a
// byte the cipher cannot shift: the result is the position (1-based) of the
// first such byte, 0 when the whole line shifted. A key sum out of range and
// a line past position 32767 still raise as above. `out` must not overlap
// `line`; on a refusal it holds a part of the line.
std::size_t encryptLineChecked(std::string_view line, float keySum, std::span<char> out);
std::size_t decryptLineChecked(std::string_view line, float keySum, std::span<char> out);

// Lines one after another, each ended by an LF (the last may have none),
// shifted into `out` each as the checked forms above shift a line alone,
// the LF passing as it is: one pass for many short lines. The result is the
// index + 1 in `lines` of the first byte refused, 0 when every byte shifted;
// a line past position 32767 raises "Overflow".
std::size_t encryptLinesChecked(std::string_view lines, float keySum, std::span<char> out);
std::size_t decryptLinesChecked(std::string_view lines, float keySum, std::span<char> out);

}  // namespace transform
