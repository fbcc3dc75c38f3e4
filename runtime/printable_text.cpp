/*
 * Builds a copy byte by byte, at up to four characters for one.
 */
#include "runtime/printable_text.h"

namespace runtime {

std::string printableText(std::string_view text) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Unsigned first: a negative char would give a negative index into hexDigits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte <= '~') {
      shown += c;
    } else {
      shown += "\\x";
      shown += hexDigits[byte >> 4];
      shown += hexDigits[byte & 0xF];
    }
  }
  return shown;
}

}  // namespace runtime
