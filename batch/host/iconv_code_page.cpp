#include "batch/host/iconv_code_page.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace batch::host {

namespace {

// NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value, (iconv_t) -1
const iconv_t failedOpen = reinterpret_cast<iconv_t>(-1);

iconv_t openConversion(const char* to, const char* from) {
  const iconv_t conversion = ::iconv_open(to, from);
  if (conversion == failedOpen)
    throw std::runtime_error(std::string("the C library cannot convert ") + from + " to " + to);
  return conversion;
}

struct Converted {
  std::size_t inputBytes = 0;  // how many input bytes were converted
  bool whole = false;          // all of them, each to a character of its own
};

// `input` through `conversion`, appended to `out`. A C library may stop at a
// character it cannot convert (EILSEQ) or put a stand-in for it and count it
// as irreversible; either way the conversion is not whole.
Converted convert(iconv_t conversion, std::string_view input, std::string& out) {
  ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  Converted converted;
  bool irreversible = false;
  while (true) {
    const std::size_t start = out.size();
    const std::size_t room = inLeft * 4 + 16;  // a UTF-8 character takes at most four bytes
    out.resize(start + room);
    char* to = out.data() + start;
    std::size_t toLeft = room;
    const std::size_t result = ::iconv(conversion, &in, &inLeft, &to, &toLeft);
    out.resize(out.size() - toLeft);
    if (result == static_cast<std::size_t>(-1) && errno == E2BIG) continue;
    irreversible = irreversible || (result != static_cast<std::size_t>(-1) && result > 0);
    converted.inputBytes = input.size() - inLeft;
    converted.whole = result != static_cast<std::size_t>(-1) && !irreversible && inLeft == 0;
    return converted;
  }
}

// The length of the UTF-8 sequence that `lead` begins (1 for a byte that begins none).
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

IconvCodePage::IconvCodePage()
    : toUtf8_(openConversion("UTF-8", "CP437")), toCodePage_(openConversion("CP437", "UTF-8")) {}

IconvCodePage::~IconvCodePage() {
  ::iconv_close(toUtf8_);
  ::iconv_close(toCodePage_);
}

void IconvCodePage::appendUtf8(std::string_view codePage, std::string& utf8) { convert(toUtf8_, codePage, utf8); }

std::size_t IconvCodePage::appendCodePage(std::string_view utf8, std::string& codePage) {
  const std::size_t start = codePage.size();
  if (convert(toCodePage_, utf8, codePage).whole) return utf8.size();
  // Character by character, to find the one that did not convert and keep
  // the bytes before it.
  codePage.resize(start);
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    const std::size_t before = codePage.size();
    if (!convert(toCodePage_, utf8.substr(at, length), codePage).whole) {
      codePage.resize(before);
      return at;
    }
    at += length;
  }
  return at;
}

}  // namespace batch::host
