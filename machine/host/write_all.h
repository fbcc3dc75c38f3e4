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

// Writes every byte. A descriptor in blocking mode is written only as far
// as it has room, so that the write itself never waits. `mayWait`: false
// writes only what the descriptor takes at once.
WriteOutcome writeAll(int fd, std::string_view bytes, bool mayWait = true);

// Writes to a regular file, which never has to wait for room: every byte,
// unless the host refuses. The bytes stored; `errorNumber` says why the rest
// was not (0 when every byte was stored, ENOSPC when the file took no more).
std::size_t writeToFile(int fd, std::string_view bytes, int& errorNumber);

}  // namespace machine::host
