/*
 * Gathers printed bytes in memory and appends them to a file opened at the first flush that has
 * something to write; the destructor flushes what is left before closing.
 */
#include "machine/host/file_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace machine::host {

namespace {
constexpr std::size_t flushSize = 4096;
}

FilePrinter::~FilePrinter() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void FilePrinter::print(std::string_view bytes) {
  pending_.append(bytes);
  if (bytes.find('\n') != std::string_view::npos || pending_.size() >= flushSize) flush();
}

void FilePrinter::flush() {
  if (pending_.empty()) return;
  if (fd_ < 0 && !unavailable_) {
    fd_ = ::openat(directoryFd_, fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    // A failed open is remembered, so later flushes discard their text without trying again.
    unavailable_ = fd_ < 0;
  }
  std::string_view rest = pending_;
  while (fd_ >= 0 && !rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written > 0)
      rest.remove_prefix(static_cast<std::size_t>(written));
    else if (!(written < 0 && errno == EINTR))
      break;
  }
  // Also drops whatever a failed write left over, so pending_ cannot grow without end.
  pending_.clear();
}

}  // namespace machine::host
