// Loaded with LD_PRELOAD by timeline_bench.py: every write to a regular
// file first sleeps a millisecond, as on a slow disk; the terminal is not slowed.

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const timespec delay{0, 1'000'000};
    nanosleep(&delay, nullptr);
  }
  return next(fd, bytes, count);
}
