// Loaded with LD_PRELOAD by the timeline test and bench: every write of the
// main thread to a regular file first sleeps ENCRYPT_SLOW_WRITE_MS
// milliseconds (1 unless set), as on a slow disk. The terminal is not
// slowed, nor the sound thread, which may write its tones into a file.

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const long delayMs = [] {
    const char* text = std::getenv("ENCRYPT_SLOW_WRITE_MS");
    return text ? std::atol(text) : 1L;
  }();
  struct stat status {};
  if (gettid() == getpid() && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const timespec delay{delayMs / 1000, delayMs % 1000 * 1'000'000};
    nanosleep(&delay, nullptr);
  }
  return next(fd, bytes, count);
}
