#pragma once
// Where a file's result goes: beside it, or into the output directory,
// under its name with the result's extension (".ZDC", ".TXT" or ".ZEC"),
// in lower case where the file's own name is written in lower case.

#include <string>
#include <string_view>

namespace batch {

// The last component of a host path.
std::string_view fileNameOf(std::string_view path);

// `extension` in upper case, without the dot; `outputDirectory` empty: beside the input.
std::string outputPathFor(std::string_view inputPath, std::string_view extension, std::string_view outputDirectory);

}  // namespace batch
