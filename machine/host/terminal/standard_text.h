#pragma once
// The text of a --help or --version, written to standard output.

#include <string_view>

namespace machine::host {

// The exit status: 0 once all of `text` is written, else 1 with the write
// error said on standard error as "PROGRAM: write error: REASON" (a full
// disk, a closed pipe).
int printStandardText(std::string_view program, std::string_view text);

}  // namespace machine::host
