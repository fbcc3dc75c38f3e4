#pragma once
// COPY on the program's own DOS name layer: names are normalised as the text
// files' names are and reach the disk through the same file services.

#include "machine/files.h"
#include "tools/file_copier.h"

namespace tools {

class DosFileCopier final : public FileCopier {
 public:
  explicit DosFileCopier(machine::Files& files) : files_(files) {}
  CopyResult copy(std::string_view source, std::string_view target) override;

 private:
  machine::Files& files_;
};

}  // namespace tools
