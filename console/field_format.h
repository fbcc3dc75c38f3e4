#pragma once
// Format strings with string fields ("\  \") and number fields ("###,###"),
// read left to right as literals and fields.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct FormatPiece {
  enum class Kind { literal, stringField, numberField } kind = Kind::literal;
  std::string_view text;  // the literal, or the field as written
  int width = 0;          // positions of a field
  bool grouping = false;  // number field: ',' among its '#'
  int decimals = 0;       // number field: '#' after a '.'
};

// The pieces of a format; the last character is always a literal.
std::vector<FormatPiece> parseFormat(std::string_view format);

// A format read into its pieces once, for one that is written again and
// again (the progress rows, once a line).
class FieldFormat {
 public:
  explicit FieldFormat(std::string_view text) : text_(text), pieces_(parseFormat(text_)) {}
  FieldFormat(const FieldFormat& other) : FieldFormat(other.text_) {}  // the pieces point into text_
  FieldFormat& operator=(const FieldFormat&) = delete;

  bool empty() const { return text_.empty(); }
  const std::vector<FormatPiece>& pieces() const { return pieces_; }

 private:
  std::string text_;
  std::vector<FormatPiece> pieces_;
};

// A number as a number field of `width` positions shows it, the overflow
// forms ("%" and the whole number, or "%" and a power-of-ten form) included.
std::string formatNumber(double value, int width, bool grouping, int decimals);

// The most characters a field of fewer than 25 positions shows a number in.
inline constexpr std::size_t numberTextRoom = 32;
// What formatNumber returns, for a field of fewer than 25 positions, into
// `out`; its length. A whole number that fits (a byte count, once a line)
// takes no string.
std::size_t formatNumberInto(std::span<char, numberTextRoom> out, double value, int width, bool grouping, int decimals);

}  // namespace console
