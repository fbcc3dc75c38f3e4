#include "machine/host/files/file_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/host/life/write_all.h"

namespace machine::host {

namespace {

constexpr std::size_t flushBytes = 4096;

// LPT1.PRN in the start directory, for appending: only a regular file there
// itself, or a new one. A link is not followed (it may lead anywhere), and
// nothing else is opened: a device is not woken, a FIFO not waited on. -1
// when it is refused.
int openPrinterFile(int directoryFd, const char* name) {
  struct stat status {};
  if (::fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) return -1;
  const int fd =
      ::openat(directoryFd, name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // The entry may have changed since it was looked at: what was opened decides.
  if (::fstat(fd, &status) < 0 || !S_ISREG(status.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FilePrinter::~FilePrinter() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void FilePrinter::print(std::string_view bytes) {
  pending_.append(bytes);
  if (bytes.find('\n') != std::string_view::npos || pending_.size() >= flushBytes) flush();
}

void FilePrinter::flush() {
  if (pending_.empty()) return;
  if (fd_ < 0 && !unavailable_) {
    fd_ = openPrinterFile(directoryFd_, fileName);
    unavailable_ = fd_ < 0;
  }
  // What the file refuses is dropped: the echo never stops the program.
  int refusal = 0;
  if (fd_ >= 0) writeToFile(fd_, pending_, refusal);
  pending_.clear();
}

}  // namespace machine::host
