#include "machine/host/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/host/life/host_signals.h"
#include "machine/host/life/terminal_modes.h"
#include "machine/host/life/write_all.h"
#include "machine/host/processes/job_peers.h"
#include "machine/text_buffer.h"

namespace machine::host {

namespace {
constexpr int maxDrainSleepMs = 16;
// How often the modes are looked at while another program holds the terminal after the end.
constexpr int heldLookMs = 20;
}  // namespace

Tty::Tty() { open("/dev/tty"); }

Tty::Tty(StandardOutput, const Tty& keys) {
  struct stat output {};
  struct stat keyboard {};
  if (::isatty(STDOUT_FILENO) != 1 || ::fstat(STDOUT_FILENO, &output) != 0) return;
  if (keys.isOpen() && ::fstat(keys.fd(), &keyboard) == 0 && keyboard.st_rdev == output.st_rdev) return;
  // A description of its own, so that its non-blocking mode is not the shell's too.
  open("/proc/self/fd/1");
  char path[256];
  if (fd_ < 0 && ::ttyname_r(STDOUT_FILENO, path, sizeof path) == 0) open(path);  // no /proc mounted
}

void Tty::open(const char* path) {
  fd_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  if (::tcgetattr(fd_, &saved_) != 0) {  // not a terminal after all
    ::close(fd_);
    fd_ = -1;
  }
  set_ = saved_;
}

Tty::~Tty() {
  if (fd_ >= 0) ::close(fd_);
}

void Tty::applyModes(const termios& modes, bool discardInput) {
  if (!usable()) return;
  if (discardInput) ::tcflush(fd_, TCIFLUSH);
  while (::tcsetattr(fd_, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

// Waits until the terminal has sent what it was given, as a change of modes
// "after output" would, but in sleeps that every signal cuts short, and not
// at all once the program is on its way out or its output was given up.
void Tty::drainOutput() {
  int sleepMs = 1;
  int queued = 0;
  while (!outputDropped_ && !HostSignals::endAsked() && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    pollfd room{fd_, POLLOUT, 0};
    if (::poll(&room, 1, sleepMs) > 0) ::poll(nullptr, 0, sleepMs);  // room for more, but not drained yet
    sleepMs = std::min(sleepMs * 2, maxDrainSleepMs);
  }
}

void Tty::useRawModes() {
  // An Enter typed before the terminal is taken waits as LF when the line
  // mode turned CR into LF; those waiting bytes are read back as typed.
  const bool crTurnedIntoLf = (saved_.c_iflag & ICRNL) != 0 && (saved_.c_iflag & (INLCR | IGNCR)) == 0;
  int waiting = 0;
  typedAheadBytes_ = crTurnedIntoLf && usable() && ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0
                         ? static_cast<std::size_t>(waiting)
                         : 0;
  set_ = rawModesFrom(saved_);
  applyModes(set_, false);
  readModes(set_);  // as the terminal took them, which is what it shows later if nobody changes them
  raw_ = true;
}

void Tty::giveBackModes(bool discardInput) {
  if (usable()) {
    drainOutput();
    termios current{};
    applyModes(readModes(current) ? modesToGiveBack(saved_, set_, current) : saved_, discardInput);
  }
  raw_ = false;
  typedAheadBytes_ = 0;  // what still waits is counted again when the terminal is taken
}

void Tty::giveBackAtEnd() {
  termios current{};
  // Only a program that came after the raw modes saved them: one that had
  // the terminal first (the modes found were not line mode) puts back its own.
  if (raw_ && usable() && (saved_.c_lflag & ICANON) != 0 && readModes(current) && heldByAnother(set_, current) &&
      ::tcgetpgrp(fd_) == ::getpgrp()) {
    auto peers = std::make_unique<JobPeers>();
    if (peers->any()) {
      waitingPeers_ = std::move(peers);
      return;
    }
  }
  giveBackModes(true);
}

void Tty::giveBackOnceLeft() {
  if (!waitingPeers_) return;
  termios held{};
  termios now{};
  if (readModes(held))
    while (!HostSignals::stopAsked() && waitingPeers_->anyLeftAfter(heldLookMs) && readModes(now) &&
           sameModes(now, held)) {
    }
  waitingPeers_.reset();
  giveBackModes(true);
}

bool Tty::readModes(termios& modes) const { return isOpen() && ::tcgetattr(fd_, &modes) == 0; }

void Tty::write(std::string_view bytes) {
  if (!usable()) return;
  switch (writeAll(fd_, WriteMode::nonBlocking, bytes, !outputDropped_)) {  // opened non-blocking
    case WriteOutcome::written: break;
    case WriteOutcome::refused: hungUp_ = true; break;
    case WriteOutcome::givenUp: outputDropped_ = true; break;
  }
}

std::size_t Tty::read(char* buffer, std::size_t size) {
  while (usable()) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) {
      const std::size_t typedAhead = std::min(typedAheadBytes_, static_cast<std::size_t>(got));
      std::replace(buffer, buffer + typedAhead, '\n', '\r');
      typedAheadBytes_ -= typedAhead;
      return static_cast<std::size_t>(got);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return 0;
    hungUp_ = true;  // end of file or an error: the terminal is gone
  }
  return 0;
}

Tty::Size Tty::size() const {
  winsize window{};
  if (!isOpen() || ::ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0)
    return {TextBuffer::rows, TextBuffer::columns};
  return {window.ws_row, window.ws_col};
}

}  // namespace machine::host
