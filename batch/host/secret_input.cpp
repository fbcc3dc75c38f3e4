#include "batch/host/secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "machine/host/life/crash_guard.h"
#include "machine/host/life/stoppable_read.h"
#include "machine/host/life/terminal_modes.h"
#include "machine/host/life/unique_fd.h"
#include "machine/host/life/write_all.h"

namespace batch::host {

using machine::host::armTerminalRestore;
using machine::host::disarmTerminalRestore;
using machine::host::HostSignals;
using machine::host::modesToGiveBack;
using machine::host::readUnlessEnding;
using machine::host::UniqueFd;
using machine::host::writeAll;

namespace {

constexpr std::size_t longestSecretBytes = 4096;

// The first line of what `read` gives, read in blocks up to its first line end.
template <typename Read>
SecretResult firstLine(Read read) {
  std::string bytes(longestSecretBytes, '\0');
  std::size_t count = 0;
  while (count < bytes.size() && std::memchr(bytes.data(), '\n', count) == nullptr) {
    const ssize_t got = read(bytes.data() + count, bytes.size() - count);
    if (got < 0) {
      wipeSecret(bytes);
      return {std::nullopt, errno == EINTR ? "stopped" : std::strerror(errno)};
    }
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  std::size_t end = 0;
  while (end < count && bytes[end] != '\n') ++end;
  if (end > 0 && bytes[end - 1] == '\r') --end;
  std::string secret(bytes.data(), end);
  wipeSecret(bytes);
  return {std::move(secret), {}};
}

}  // namespace

void wipeSecret(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

SecretResult readSecretFromTerminal(HostSignals& signals, std::string_view prompt) {
  const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios modes{};
  if (terminal.get() < 0 || ::tcgetattr(terminal.get(), &modes) < 0)
    return {std::nullopt, "no terminal to ask on (use --password-file or --password-fd)"};
  termios hidden = modes;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  hidden.c_lflag |= ICANON;
  writeAll(terminal.get(), prompt);
  armTerminalRestore(terminal.get(), modes, hidden, -1, "");  // a crash meanwhile gives the echo back too
  ::tcsetattr(terminal.get(), TCSAFLUSH, &hidden);
  // The suspend key at the prompt gives the echo back while the program is stopped.
  const std::function<void(int)> receiver = signals.receiver();
  signals.setReceiver([&](int signal) {
    if (signal == SIGTSTP) {
      ::tcsetattr(terminal.get(), TCSAFLUSH, &modes);
      HostSignals::suspendProcess();
      ::tcsetattr(terminal.get(), TCSAFLUSH, &hidden);
    } else if (receiver) {
      receiver(signal);
    }
  });
  SecretResult result = firstLine(
      [&](char* buffer, std::size_t size) { return readUnlessEnding(signals, terminal.get(), buffer, size); });
  signals.setReceiver(receiver);
  // Only what is still as this prompt set it goes back: another program may share the terminal.
  termios current{};
  const termios back = ::tcgetattr(terminal.get(), &current) == 0 ? modesToGiveBack(modes, hidden, current) : modes;
  ::tcsetattr(terminal.get(), TCSAFLUSH, &back);
  disarmTerminalRestore();
  writeAll(terminal.get(), "\n");
  return result;
}

SecretResult readSecretFromDescriptor(HostSignals& signals, int fd) {
  if (::fcntl(fd, F_GETFD) < 0) return {std::nullopt, std::strerror(errno)};
  return firstLine([&](char* buffer, std::size_t size) { return readUnlessEnding(signals, fd, buffer, size); });
}

SecretResult readSecretFromFile(HostSignals& signals, const std::string& path) {
  // Opened without waiting (a FIFO with no writer yet) and then read as a
  // descriptor is, so that a stop request ends the wait for a writer or for
  // data (a pipe under /dev/fd that nobody writes) as well.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return {std::nullopt, std::strerror(errno)};
  return firstLine([&](char* buffer, std::size_t size) { return readUnlessEnding(signals, file.get(), buffer, size); });
}

}  // namespace batch::host
