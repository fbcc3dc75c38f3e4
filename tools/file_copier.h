#pragma once
// The interpreter's reach into the files: one copy of a file by DOS names.

#include <cstdint>
#include <string_view>

namespace tools {

enum class CopyResult : std::uint8_t {
  copied,
  sourceMissing,     // no such file, no such directory, or a name DOS refuses
  sourceUnreadable,  // the file is there but may not be read
  ontoItself,        // both names denote one file
  targetNotWritten,  // the target could not be created or written
  diskFull,          // the medium took fewer bytes than the file holds
};

class FileCopier {
 public:
  virtual ~FileCopier() = default;
  // Copies the file `source` byte for byte to `target`, replacing a file
  // that is there already; a target that is a directory takes the file
  // under the source's name.
  virtual CopyResult copy(std::string_view source, std::string_view target) = 0;
};

}  // namespace tools
