#include "batch/key_password.h"

#include <algorithm>
#include <cstddef>

namespace batch {

namespace {

// Longer than the part of a password that can count; a probe of this many
// characters finds every one that does.
constexpr std::size_t probeLength = 8;
constexpr int highestDigit = 9;

}  // namespace

std::optional<std::string> passwordForKeySum(int keySum, const KeySumOfPassword& keySumOf) {
  // What the name itself adds (a digit after a long extension counts too),
  // then which characters of a typed password count: a 1 among zeros adds
  // one where it counts.
  const std::string zeros(probeLength, '0');
  const std::optional<int> base = keySumOf(zeros);
  if (!base) return std::nullopt;
  std::size_t counting = 0;
  while (counting < probeLength) {
    std::string probe = zeros;
    probe[counting] = '1';
    if (keySumOf(probe) != *base + 1) break;
    ++counting;
  }

  int remaining = keySum - *base;
  if (remaining < 0 || remaining > highestDigit * static_cast<int>(counting)) return std::nullopt;
  std::string password(std::max<std::size_t>(counting, 1), '0');
  for (std::size_t i = counting; i > 0 && remaining > 0; --i) {
    const int digit = std::min(remaining, highestDigit);
    password[i - 1] = static_cast<char>('0' + digit);
    remaining -= digit;
  }
  if (keySumOf(password) != keySum) return std::nullopt;
  return password;
}

}  // namespace batch
