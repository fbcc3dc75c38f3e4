#pragma once
// The PC's character set and Unicode: code page 437 bytes to UTF-8 and back,
// as the system's character-set conversion does it (machine/host/ wraps the
// C library's; the tables are its, not the program's).

#include <cstddef>
#include <string>
#include <string_view>

namespace machine {

class CodePageConversion {
 public:
  virtual ~CodePageConversion() = default;

  // `codePage` as UTF-8, appended to `utf8`: every code page 437 byte has a
  // character, the control codes their own.
  virtual void appendUtf8(std::string_view codePage, std::string& utf8) = 0;

  // `utf8` as code page 437, appended to `codePage`, up to the first
  // character code page 437 lacks or the first bytes that are no UTF-8
  // character. The count of bytes of `utf8` converted: all of them, or
  // where that character begins.
  virtual std::size_t appendCodePage(std::string_view utf8, std::string& codePage) = 0;
};

}  // namespace machine
