#pragma once
// The stacks of the threads the program starts (the sound thread, the
// terminal's look-up). By default a thread gets a stack as large as the
// process's stack limit, which a user may have set small (ulimit -s 128);
// the terminfo reader and the sound library's set-up take more than that.

#include <cstddef>

namespace machine::host {

inline constexpr std::size_t threadStackFloorBytes = 1024 * 1024;

// Every thread started from now on gets at least threadStackFloorBytes of
// stack (threads' stacks are mapped apart, outside the stack limit). The
// main calls it before it makes the machine.
void giveThreadsRoomyStacks();

}  // namespace machine::host
