#pragma once
// Text that may hold any byte (a file name from the command line or found
// in a directory) made safe for a terminal: each byte outside printable
// ASCII, a newline too, stands as \xHH, so that no control sequence and no
// line of its own reaches standard error.

#include <string>
#include <string_view>

namespace runtime {

std::string printableText(std::string_view text);

}  // namespace runtime
