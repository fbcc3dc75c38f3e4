#include "console/field_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace console {

namespace {

using Kind = FormatPiece::Kind;

bool isDigitSign(char c) { return c == '#'; }

// The length of a string field starting at `start` ('\', blanks, '\'), or 0.
std::size_t stringFieldLength(std::string_view format, std::size_t start, std::size_t lastUsable) {
  std::size_t i = start + 1;
  while (i < lastUsable && format[i] == ' ') ++i;
  return (i < lastUsable && format[i] == '\\') ? i - start + 1 : 0;
}

// A number field starting at `start` (a '#'): '#' and ',' among them, then
// optionally '.' and more '#'.
FormatPiece numberField(std::string_view format, std::size_t start, std::size_t lastUsable) {
  FormatPiece piece{Kind::numberField, {}, 0, false, 0};
  std::size_t i = start;
  std::size_t end = start;
  while (i < lastUsable && (format[i] == '#' || format[i] == ',')) {
    if (format[i] == '#') end = i + 1;
    ++i;
  }
  for (std::size_t j = start; j < end; ++j)
    if (format[j] == ',') piece.grouping = true;
  if (end < lastUsable && format[end] == '.' && end + 1 < lastUsable && isDigitSign(format[end + 1])) {
    std::size_t k = end + 1;
    while (k < lastUsable && isDigitSign(format[k])) ++k;
    piece.decimals = static_cast<int>(k - end - 1);
    end = k;
  }
  piece.text = format.substr(start, end - start);
  piece.width = static_cast<int>(end - start);
  return piece;
}

struct DecimalDigits {
  std::string digits;  // significant digits, no leading zeros (empty for zero)
  int exponent = 0;    // value = 0.d1d2d3... x 10^exponent
};

// The value in decimal with 16 significant digits, as the number output
// does: "d.ddddddddddddddde+x", correctly rounded.
DecimalDigits toDecimal(double magnitude) {
  DecimalDigits result;
  if (magnitude == 0) return result;
  char text[40];
  // A whole number below 2^53 has at most 16 digits, all of them exact: the
  // usual case (a byte count), without the work of a floating-point conversion.
  if (magnitude < 0x1p53 && magnitude == std::floor(magnitude)) {
    const char* const end = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(magnitude)).ptr;
    result.digits.assign(text, static_cast<std::size_t>(end - text));
    result.exponent = static_cast<int>(end - text);
    while (result.digits.back() == '0') result.digits.pop_back();
    return result;
  }
  const char* const end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 15).ptr;
  const char* const mark = std::find(static_cast<const char*>(text), end, 'e');
  for (const char* p = text; p != mark; ++p)
    if (*p != '.') result.digits += *p;
  int power = 0;
  std::from_chars(mark + (mark[1] == '+' ? 2 : 1), end, power);
  result.exponent = power + 1;
  while (!result.digits.empty() && result.digits.back() == '0') result.digits.pop_back();
  return result;
}

// Keeps `kept` leading digits of `decimal`, rounding the magnitude up when the
// first dropped digit is 5 or more. Returns exactly `kept` digits (or more on carry).
std::string roundDigits(const DecimalDigits& decimal, int kept, int& exponent) {
  exponent = decimal.exponent;
  if (kept <= 0) {
    const bool up = kept == 0 && !decimal.digits.empty() && decimal.digits[0] >= '5';
    if (!up) return std::string();
    exponent += 1;
    return "1";
  }
  std::string digits = decimal.digits.substr(0, static_cast<std::size_t>(kept));
  digits.resize(static_cast<std::size_t>(kept), '0');
  if (static_cast<std::size_t>(kept) < decimal.digits.size() && decimal.digits[static_cast<std::size_t>(kept)] >= '5') {
    int i = kept - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      exponent += 1;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  return digits;
}

std::string groupThrees(const std::string& digits) {
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// "%", the sign position, six significant digits and a two-digit power of ten.
std::string powerForm(const DecimalDigits& decimal, bool negative) {
  constexpr int keptDigits = 6;
  int exponent = 0;
  const std::string digits = roundDigits(decimal, keptDigits, exponent);
  // A carry ("999999|5" to "1000000") adds a digit and raises the exponent;
  // the power counts the six digits shown.
  const int power = exponent - keptDigits;
  std::string shown =
      std::string("%") + (negative ? '-' : ' ') + digits.substr(0, keptDigits) + 'E' + (power < 0 ? '-' : '+');
  if (std::abs(power) < 10) shown += '0';
  return shown + std::to_string(std::abs(power));
}

}  // namespace

std::vector<FormatPiece> parseFormat(std::string_view format) {
  std::vector<FormatPiece> pieces;
  if (format.empty()) return pieces;
  const std::size_t lastUsable = format.size() - 1;  // the last character is always a literal
  std::size_t literalStart = 0;
  const auto flushLiteral = [&](std::size_t end) {
    if (end > literalStart) pieces.push_back({Kind::literal, format.substr(literalStart, end - literalStart)});
  };
  std::size_t i = 0;
  while (i < lastUsable) {
    if (format[i] == '\\') {
      if (const std::size_t length = stringFieldLength(format, i, lastUsable)) {
        flushLiteral(i);
        pieces.push_back({Kind::stringField, format.substr(i, length), static_cast<int>(length)});
        i += length;
        literalStart = i;
        continue;
      }
    } else if (format[i] == '#') {
      flushLiteral(i);
      pieces.push_back(numberField(format, i, lastUsable));
      i += pieces.back().text.size();
      literalStart = i;
      continue;
    }
    ++i;
  }
  flushLiteral(format.size());
  return pieces;
}

namespace {

// A whole number from 0 to below 10^15 in a field without decimals that
// holds it (a byte count, once a line): the general path's result, without
// its decimal conversion and rounding, into `out` (`width` characters).
// False when the general path is needed.
bool wholeNumberInField(double value, int width, bool grouping, char* out) {
  if (!(value >= 0 && value < 1e15)) return false;
  auto left = static_cast<std::uint64_t>(value);
  if (static_cast<double>(left) != value) return false;  // not whole
  int at = width;                                        // filled from the right, digit by digit
  for (int inGroup = 0;; ++inGroup) {
    if (grouping && inGroup == 3) {
      if (at == 0) return false;
      out[--at] = ',';
      inGroup = 0;
    }
    if (at == 0) return false;
    out[--at] = static_cast<char>('0' + left % 10);
    left /= 10;
    if (left == 0) break;
  }
  std::fill(out, out + at, ' ');
  return true;
}

}  // namespace

std::size_t formatNumberInto(std::span<char, numberTextRoom> out, double value, int width, bool grouping,
                             int decimals) {
  if (decimals == 0 && width < static_cast<int>(numberTextRoom) &&
      wholeNumberInField(value, width, grouping, out.data()))
    return static_cast<std::size_t>(width);
  const std::string text = formatNumber(value, width, grouping, decimals);
  const std::size_t length = std::min(text.size(), out.size());
  std::copy_n(text.begin(), length, out.begin());
  return length;
}

std::string formatNumber(double value, int width, bool grouping, int decimals) {
  if (decimals == 0 && width > 0) {
    std::string whole(static_cast<std::size_t>(width), ' ');
    if (wholeNumberInField(value, width, grouping, whole.data())) return whole;
  }
  const bool negative = std::signbit(value) && value != 0;
  if (!std::isfinite(value)) return std::string("%") + (negative ? '-' : ' ') + (std::isnan(value) ? "NAN" : "INF");
  const DecimalDigits decimal = toDecimal(std::fabs(value));
  int exponent = 0;
  std::string digits = roundDigits(decimal, decimal.exponent + decimals, exponent);
  // digits now holds the whole part and `decimals` places; split them.
  const int wholeCount = exponent;
  std::string whole = wholeCount > 0 ? digits.substr(0, static_cast<std::size_t>(wholeCount)) : std::string();
  std::string fraction = wholeCount > 0 ? digits.substr(static_cast<std::size_t>(wholeCount)) : digits;
  if (wholeCount < 0) fraction.insert(0, static_cast<std::size_t>(-wholeCount), '0');
  fraction.resize(static_cast<std::size_t>(decimals), '0');
  const bool isZero = whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
  if (whole.empty()) whole.push_back('0');

  std::string text;
  if (negative && !isZero) text += '-';
  text += grouping ? groupThrees(whole) : whole;
  if (decimals > 0) text += "." + fraction;

  const int length = static_cast<int>(text.size());
  if (length <= width) return std::string(static_cast<std::size_t>(width - length), ' ') + text;
  if (length - width <= 4) return "%" + text;
  return powerForm(decimal, negative);
}

}  // namespace console
