// Any format text and any number through the reading of formats and the
// layout of number fields. The first four bytes are the number (a 32-bit
// float, as the program's counters are), the rest is the format.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/field_format.h"
#include "tests/fuzz/fuzz_check.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  float value = 0;
  if (size < sizeof value) return 0;
  std::memcpy(&value, data, sizeof value);
  // The program's numbers are always finite: float arithmetic that overflows fails first.
  if (!std::isfinite(value)) return 0;
  const std::string_view format(reinterpret_cast<const char*>(data + sizeof value), size - sizeof value);

  const auto pieces = console::parseFormat(format);
  std::string joined;
  for (const auto& piece : pieces) {
    joined += piece.text;
    if (piece.kind == console::FormatPiece::Kind::literal) continue;
    require(static_cast<std::size_t>(piece.width) == piece.text.size(), "a field is as wide as it is written");
    if (piece.kind != console::FormatPiece::Kind::numberField) continue;
    const std::string shown = console::formatNumber(value, piece.width, piece.grouping, piece.decimals);
    require(shown.size() == static_cast<std::size_t>(piece.width) || (!shown.empty() && shown.front() == '%'),
            "a number fills its field exactly or overflows it with '%'");
    // Whole numbers have a quick path of their own; one more place takes the general one.
    if (piece.decimals == 0 && shown.front() != '%' && value == std::floor(value))
      require(console::formatNumber(value, piece.width + 2, piece.grouping, 1) == shown + ".0",
              "a whole number shows the same digits with a decimal place");
  }
  require(joined == format, "the pieces make up the format");
  require(pieces.empty() || pieces.back().kind == console::FormatPiece::Kind::literal,
          "the last character is a literal");
  return 0;
}
