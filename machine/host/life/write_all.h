#pragma once
// Writing a whole buffer to a descriptor that may be slow to take it (a
// pipe nobody reads, a stuck terminal), without ever being deaf to the
// signals: the program waits for room in bounded sleeps that every signal
// cuts short, and once it is on its way out (a stop request or Ctrl+Break
// has arrived) it waits for room only a moment and gives up the rest.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machine::host {

enum class WriteOutcome : std::uint8_t {
  written,  // every byte
  refused,  // the descriptor failed (closed, hung up, a device error)
  givenUp,  // no room came before the program had to go on: the rest is dropped
};

// How a descriptor takes writes: a regular file never waits for room; a
// descriptor in blocking mode is written only as far as it has room, so that
// the write itself never waits; a non-blocking one says when it has none.
enum class WriteMode : std::uint8_t { file, blocking, nonBlocking };
WriteMode writeModeOf(int fd);

// Writes every byte. `mayWait`: false writes only what the descriptor takes
// at once. A caller that knows the descriptor's mode (the terminal, opened
// non-blocking) passes it, which spares two system calls a write.
WriteOutcome writeAll(int fd, WriteMode mode, std::string_view bytes, bool mayWait = true);
inline WriteOutcome writeAll(int fd, std::string_view bytes, bool mayWait = true) {
  return writeAll(fd, writeModeOf(fd), bytes, mayWait);
}

// Writes to a regular file, which never has to wait for room: every byte,
// unless the host refuses. The bytes stored; `errorNumber` says why the rest
// was not (0 when every byte was stored, ENOSPC when the file took no more).
std::size_t writeToFile(int fd, std::string_view bytes, int& errorNumber);

}  // namespace machine::host
