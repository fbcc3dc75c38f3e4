#pragma once
// Code page 437 and UTF-8 through the C library's iconv. Used by the batch
// program and, built as WebAssembly, by the page.

#include <iconv.h>

#include "machine/code_page.h"

namespace batch::host {

class IconvCodePage final : public machine::CodePageConversion {
 public:
  // Fails (std::runtime_error) when the C library has no code page 437.
  IconvCodePage();
  ~IconvCodePage();
  IconvCodePage(const IconvCodePage&) = delete;
  IconvCodePage& operator=(const IconvCodePage&) = delete;

  void appendUtf8(std::string_view codePage, std::string& utf8) override;
  std::size_t appendCodePage(std::string_view utf8, std::string& codePage) override;

 private:
  iconv_t toUtf8_;
  iconv_t toCodePage_;
};

}  // namespace batch::host
