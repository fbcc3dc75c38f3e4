#pragma once
// The last line of a program's usage: where its man page is.

#include <string>
#include <string_view>

namespace runtime {

// `path`: the page, `installed` where man finds it by name (else a page of
// the build tree); empty when none was found.
std::string manualLine(std::string_view program, std::string_view path, bool installed);

}  // namespace runtime
