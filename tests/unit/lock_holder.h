#pragma once
// Another process that holds a lock (flock) on files, as a run holds its
// pending files and backups: it stands for a run that still works, in
// whatever process-number namespace.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <vector>

namespace testing_support {

class LockHolder {
 public:
  // Holds a lock on each of `paths` until it goes; valid() is false when it could not.
  explicit LockHolder(const std::vector<std::filesystem::path>& paths) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    process_ = ::fork();
    if (process_ == 0) {
      for (const auto& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
      }
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    held_ = process_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (process_ <= 0) return;
    ::kill(process_, SIGKILL);
    ::waitpid(process_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool valid() const { return held_; }

 private:
  pid_t process_ = -1;
  bool held_ = false;
};

}  // namespace testing_support
