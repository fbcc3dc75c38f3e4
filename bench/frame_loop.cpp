// The least a paced run can cost: a loop that makes only the system calls
// one of the program's frames needs, at the program's wake rate. Each wake
// sleeps to an absolute deadline, writes one frame of about 40 bytes (two
// progress counts) to standard output, and writes to a file, in 512-byte
// blocks, the lines that one a sound unit have come due since the last wake.
//
//     frame_loop SECONDS LINE_BYTES FILE
//
// A LINE_BYTES of -1 writes no lines (as the help screen).
//
// The benchmarks run it on a pseudo-terminal beside the program and compare
// the CPU time of the two.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/timing.h"

namespace {

constexpr std::int64_t wakeNs = 1'000'000'000 / 64;  // the program's paced wake interval
constexpr std::int64_t blockBytes = 512;

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * machine::nsPerSecond + now.tv_nsec;
}

void sleepUntil(std::int64_t deadlineNs) {
  const timespec deadline{static_cast<time_t>(deadlineNs / machine::nsPerSecond),
                          static_cast<long>(deadlineNs % machine::nsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: frame_loop SECONDS LINE_BYTES FILE\n");
    return 2;
  }
  const auto runNs = static_cast<std::int64_t>(std::atof(argv[1]) * 1e9);
  const std::int64_t lineBytes = std::atoll(argv[2]) < 0 ? 0 : std::atoll(argv[2]) + 2;  // CR LF
  const int file = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return 1;
  char block[blockBytes];
  std::memset(block, 'x', sizeof block);
  const std::int64_t startNs = monotonicNs();
  std::int64_t blocksWritten = 0;
  for (std::int64_t deadlineNs = startNs + wakeNs; deadlineNs - startNs <= runNs; deadlineNs += wakeNs) {
    sleepUntil(deadlineNs);
    const std::int64_t lines = machine::nsToPeriods(deadlineNs - startNs) / machine::periodsPerSoundUnit;
    for (; (blocksWritten + 1) * blockBytes <= lines * lineBytes; ++blocksWritten)
      if (::write(file, block, sizeof block) != blockBytes) return 1;
    char frame[64];
    const long long bytes = lines * lineBytes;
    const int length = std::snprintf(frame, sizeof frame, "\x1b[2;23H%9lld bytes\x1b[3;23H%9lld bytes", bytes, bytes);
    if (::write(STDOUT_FILENO, frame, static_cast<std::size_t>(length)) != length) return 1;
  }
  ::close(file);
  return 0;
}
