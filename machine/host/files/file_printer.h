#pragma once
// The printer: what is printed is appended to LPT1.PRN in the directory the
// program was started in, a regular file there or a new one. The file is
// opened at the first line printed; output is sent a line at a time. A file
// that cannot be opened safely or written loses the printout, as a printer
// that is switched off does: a link, a device, a FIFO or a socket under that
// name is left alone, and the open never waits.

#include <string>
#include <string_view>

#include "machine/machine.h"

namespace machine::host {

class FilePrinter final : public Printer {
 public:
  static constexpr const char* fileName = "LPT1.PRN";

  // `directoryFd`: the start directory, kept open by the caller.
  explicit FilePrinter(int directoryFd) : directoryFd_(directoryFd) {}
  ~FilePrinter() override;

  void print(std::string_view bytes) override;

 private:
  void flush();

  int directoryFd_;
  int fd_ = -1;
  bool unavailable_ = false;
  std::string pending_;
};

}  // namespace machine::host
