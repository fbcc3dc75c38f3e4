#include "machine/host/terminal/host_streams.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "machine/host/life/write_all.h"

namespace machine::host {

HostStreams::HostStreams(HostSignals& signals, TtyInput& input)
    : signals_(signals),
      input_(input),
      inputIsConsole_(::isatty(STDIN_FILENO) == 1),
      outputIsConsole_(::isatty(STDOUT_FILENO) == 1),
      errorIsConsole_(::isatty(STDERR_FILENO) == 1),
      inputBuffer_(bufferBytes) {}

HostStreams::~HostStreams() { flush(); }

void HostStreams::write(std::string_view bytes) {
  output_.append(bytes);
  if (output_.size() >= bufferBytes) flush();
}

void HostStreams::flush() {
  if (!outputBroken_ && !output_.empty()) outputBroken_ = writeAll(STDOUT_FILENO, output_) != WriteOutcome::written;
  output_.clear();
}

void HostStreams::writeError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes); }

StandardStreams::ReadResult HostStreams::readByte(std::uint8_t& byte) {
  if (inputAt_ == inputEnd_ && !fillInput())
    return input_.stopPending() ? ReadResult::interrupted : ReadResult::endOfInput;
  byte = static_cast<std::uint8_t>(inputBuffer_[inputAt_++]);
  return ReadResult::byte;
}

// Waits for the next bytes of standard input; false at its end or when a stop request came first.
bool HostStreams::fillInput() {
  flush();  // what was written before the program waits for input is seen first
  while (!inputEnded_) {
    signals_.service();
    if (input_.stopPending()) return false;
    std::array<pollfd, 2> watched = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{signals_.wakeFd(), POLLIN, 0}};
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[1].revents != 0) signals_.service(true);
    if (watched[0].revents == 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, inputBuffer_.data(), inputBuffer_.size());
    if (got > 0) {
      inputAt_ = 0;
      inputEnd_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    inputEnded_ = true;  // end of input, or a device that failed
  }
  return false;
}

}  // namespace machine::host
