/*
 * Expands a terminfo capability string and its integer parameters into the bytes for the terminal.
 * One pass from left to right copies plain bytes and treats a percent sign as the start of an
 * operation on a stack of ints: parameters, constants and variables are pushed, operators replace
 * their operands by the result, and conversions pop a value and print it. With parameters 4 and 9,
 * [%i%p1%d;%p2%dH becomes [5;10H. An error sets a flag that stops the pass, and the caller then
 * gets nothing rather than half a sequence.
 */
#include "machine/capability_expansion.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdio>

namespace machine {

namespace {

constexpr std::size_t maxParameters = 9;
constexpr std::size_t maxStackDepth = 32;
constexpr int maxFieldDigits = 64;  // the width and precision a printed number may ask for
constexpr int maxConstantDigits = 10;

// Serves a single expansion, since run moves the output out. The variables start at zero each
// time, the upper-case ones too, so nothing carries over between calls.
class Expansion {
 public:
  // Parameters that were not passed stay 0, so %p3 pushes 0 when only two were given.
  Expansion(std::string_view capability, std::span<const int> parameters) : text_(capability) {
    if (parameters.size() > maxParameters) failed_ = true;
    for (std::size_t i = 0; i < parameters.size() && i < maxParameters; ++i) parameters_[i] = parameters[i];
  }

  std::optional<std::string> run() {
    while (!failed_ && at_ < text_.size()) {
      const char byte = text_[at_++];
      if (byte == '%')
        operation();
      else
        put(byte);
    }
    if (failed_) return std::nullopt;
    return std::move(out_);
  }

 private:
  void fail() { failed_ = true; }

  char next() {
    if (at_ >= text_.size()) {
      fail();
      return '\0';
    }
    return text_[at_++];
  }

  void put(char byte) {
    if (out_.size() >= maxExpandedBytes)
      fail();
    else
      out_ += byte;
  }

  // Takes a long long so that a result is tested before it is narrowed: the product of two ints
  // fits in it, and one outside the range of int fails instead of wrapping.
  void push(long long value) {
    if (depth_ >= maxStackDepth || value < INT_MIN || value > INT_MAX)
      fail();
    else
      stack_[depth_++] = static_cast<int>(value);
  }

  bool pop(int& value) {
    if (depth_ == 0) {
      fail();
      return false;
    }
    value = stack_[--depth_];
    return true;
  }

  int* variable(char name) {
    if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<std::size_t>(name - 'a')];
    if (name >= 'A' && name <= 'Z') return &static_[static_cast<std::size_t>(name - 'A')];
    fail();
    return nullptr;
  }

  void operation() {
    const char op = next();
    if (failed_) return;
    switch (op) {
      case '%': put('%'); break;
      case 'p': {
        const char digit = next();
        if (digit < '1' || digit > '9')
          fail();
        else
          push(parameters_[static_cast<std::size_t>(digit - '1')]);
        break;
      }
      case 'P': {
        int* slot = variable(next());
        int value = 0;
        if (slot != nullptr && pop(value)) *slot = value;
        break;
      }
      case 'g': {
        if (const int* slot = variable(next())) push(*slot);
        break;
      }
      case '\'': {
        const char character = next();
        if (next() != '\'')
          fail();
        else
          push(static_cast<unsigned char>(character));
        break;
      }
      case '{': constant(); break;
      case 'i':
        // Both are tested before either is raised. The change stays, so later uses of %p1 and %p2
        // read the raised values.
        if (parameters_[0] == INT_MAX || parameters_[1] == INT_MAX) {
          fail();
        } else {
          ++parameters_[0];
          ++parameters_[1];
        }
        break;
      case 'c': character(); break;
      case '!':
      case '~': {
        int value = 0;
        if (pop(value)) push(op == '!' ? (value == 0 ? 1 : 0) : ~value);
        break;
      }
      case '?':
      case ';': break;
      // In %?%p1%{8}%<%t%p1%{30}%+%e%p1%{82}%+%;%d a parameter of 3 leaves 1 here, adds up to 33
      // and jumps from %e past %;. A parameter of 9 leaves 0, skips past %e and adds up to 91.
      case 't': {
        int value = 0;
        if (pop(value) && value == 0) skip(true);
        break;
      }
      case 'e': skip(false); break;  // the end of a part that was taken: what follows up to %; is not
      case 's':
      case 'l': fail(); break;  // the program passes numbers only
      default:
        if (isBinary(op)) {
          binary(op);
        } else {
          // Steps back so that number sees the whole specification: this byte may be a flag, a
          // digit or the conversion itself. An unknown letter fails there.
          --at_;
          number();
        }
        break;
    }
  }

  void constant() {
    long long value = 0;
    int digits = 0;
    char byte = next();
    for (; !failed_ && byte >= '0' && byte <= '9'; byte = next()) {
      // Ten digits are enough for INT_MAX, 2147483647, and stay far inside a long long; push
      // refuses a larger constant such as 9999999999.
      if (++digits > maxConstantDigits) {
        fail();
        return;
      }
      value = value * 10 + (byte - '0');
    }
    if (byte != '}' || digits == 0)
      fail();
    else
      push(value);
  }

  void character() {
    int value = 0;
    if (!pop(value)) return;
    if (value < 0 || value > UCHAR_MAX)
      fail();
    else
      put(value == 0 ? '\x80' : static_cast<char>(value));  // a NUL would end the string: terminals take 0200 for it
  }

  static bool isBinary(char op) { return std::string_view("+-*/m&|^=<>AO").find(op) != std::string_view::npos; }

  void binary(char op) {
    int right = 0;
    int left = 0;
    // The right operand was pushed last and comes off first: %p1%p2%- gives the first parameter
    // minus the second.
    if (!pop(right) || !pop(left)) return;
    const long long x = left;
    const long long y = right;
    // INT_MIN divided by -1 would be 2147483648, one more than an int holds; the remainder is
    // refused for the same operands.
    if ((op == '/' || op == 'm') && (y == 0 || (x == INT_MIN && y == -1))) {
      fail();
      return;
    }
    switch (op) {
      case '+': push(x + y); break;
      case '-': push(x - y); break;
      case '*': push(x * y); break;
      case '/': push(x / y); break;
      case 'm': push(x % y); break;
      case '&': push(x & y); break;
      case '|': push(x | y); break;
      case '^': push(x ^ y); break;
      case '=': push(x == y); break;
      case '<': push(x < y); break;
      case '>': push(x > y); break;
      case 'A': push(x != 0 && y != 0); break;
      default: push(x != 0 || y != 0); break;  // 'O'
    }
  }

  // %[[:]flags][width[.precision]]conversion, as printf takes it, for d, o, x and X.
  void number() {
    std::string format = "%";
    // Straight after the percent sign, minus and plus are operators, so they count as flags only
    // behind a colon, as in %:-5d.
    const bool anyFlag = text_.substr(at_, 1) == ":";
    if (anyFlag) ++at_;
    const std::string_view flags = anyFlag ? "-+# " : "# ";
    while (at_ < text_.size() && flags.find(text_[at_]) != std::string_view::npos) format += text_[at_++];
    if (!digitsInto(format)) return;
    if (at_ < text_.size() && text_[at_] == '.') {
      format += text_[at_++];
      if (!digitsInto(format)) return;
    }
    const char conversion = next();
    int value = 0;
    if (failed_ || std::string_view("doxX").find(conversion) == std::string_view::npos) {
      fail();
      return;
    }
    if (!pop(value)) return;
    format += conversion;
    // 144 bytes: width and precision are at most 64 each, so the longest number is 64 digits with
    // a sign or a 0x prefix.
    std::array<char, 2 * maxFieldDigits + 16> printed{};
    // A plain %d, as cursor addresses and colours have it, without the cost of a format.
    const int length =
        format == "%d" ? static_cast<int>(std::to_chars(printed.data(), printed.data() + printed.size(), value).ptr -
                                          printed.data())
                       : std::snprintf(printed.data(), printed.size(), format.c_str(), value);
    if (length < 0 || static_cast<std::size_t>(length) >= printed.size()) {
      fail();
      return;
    }
    for (int i = 0; i < length; ++i) put(printed[static_cast<std::size_t>(i)]);
  }

  // A width or precision: at most maxFieldDigits.
  bool digitsInto(std::string& format) {
    int value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_] - '0');
      // Tested at each digit, so value cannot pass 649 however many follow. A leading zero is
      // copied as well: %02d prints 7 as 07.
      if (value > maxFieldDigits) {
        fail();
        return false;
      }
      format += text_[at_++];
    }
    return true;
  }

  // Passes over the part not taken: up to the %e of this conditional
  // (`toElse`) or its %;, whichever comes first, nested ones passed whole; a
  // conditional left open runs to the end, as terminal libraries take it.
  void skip(bool toElse) {
    int nested = 0;
    while (at_ < text_.size()) {
      if (text_[at_++] != '%') continue;
      if (at_ >= text_.size()) break;
      const char op = text_[at_++];
      if (op == '\'') {
        // This may put at_ past the end of the text, which stops both this loop and the one in
        // run.
        at_ += 2;  // a character constant, which may be a '%'
      } else if (op == '{') {
        while (at_ < text_.size() && text_[at_] != '}') ++at_;
      } else if (op == '?') {
        ++nested;
      } else if (op == ';') {
        if (nested == 0) return;
        --nested;
      } else if (op == 'e' && toElse && nested == 0) {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::array<int, maxParameters> parameters_{};
  std::array<int, 26> dynamic_{};
  std::array<int, 26> static_{};
  std::array<int, maxStackDepth> stack_{};
  std::size_t depth_ = 0;
  bool failed_ = false;
  std::string out_;
};

}  // namespace

std::optional<std::string> expandCapability(std::string_view capability, std::span<const int> parameters) {
  return Expansion(capability, parameters).run();
}

}  // namespace machine
