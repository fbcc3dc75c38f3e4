#include "machine/host/host_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace machine::host {
namespace {

constexpr std::size_t chunkBytes = 4096;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// How the child is set up: its standard output and error go to the pipe, no
// other descriptor of ours reaches it, and it starts with the signals in their
// default state and none blocked, whatever this program did with them.
class SpawnSetup {
 public:
  explicit SpawnSetup(int outputFd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD,
                             SIGWINCH, SIGALRM, SIGUSR1, SIGUSR2})
      sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes_, &noneBlocked);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The argv/envp form: pointers into `strings`, ended by a null pointer.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

Processes::RunResult startFailure(int error) {
  return error == ENOMEM || error == EAGAIN ? Processes::RunResult::outOfMemory
                                            : Processes::RunResult::notStarted;
}

enum class PipeState : std::uint8_t { relayed, empty, closed };

// Hands what the pipe holds, up to one chunk, to `output`.
PipeState relayChunk(int fd, const Processes::OutputSink& output) {
  std::array<char, chunkBytes> chunk;
  const ssize_t count = ::read(fd, chunk.data(), chunk.size());
  if (count > 0) {
    output(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
    return PipeState::relayed;
  }
  return count < 0 && (errno == EINTR || errno == EAGAIN) ? PipeState::empty : PipeState::closed;
}

// Relays the pipe until it closes or the child has ended, serving the
// signals as they come. A child that leaves a program of its own behind
// holding the pipe open does not keep us waiting: once the child itself has
// ended, what is in the pipe is read and that is all.
void relayOutput(int pipeFd, int childFd, HostSignals* signals, const Processes::OutputSink& output) {
  std::array<pollfd, 3> watched{{{pipeFd, POLLIN, 0}, {signals ? signals->wakeFd() : -1, POLLIN, 0}, {childFd, POLLIN, 0}}};
  const nfds_t count = childFd >= 0 ? 3 : 2;
  for (;;) {
    if (::poll(watched.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) signals->service(true);
    if (watched[0].revents != 0 && relayChunk(pipeFd, output) == PipeState::closed) return;
    if (count == 3 && watched[2].revents != 0) {
      while (relayChunk(pipeFd, output) == PipeState::relayed) {
      }
      return;
    }
  }
}

// A descriptor that becomes readable when the child ends; -1 where the kernel has none.
int childEndFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Processes::RunResult HostProcesses::run(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment, const OutputSink& output) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return startFailure(errno);
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  // Only our end is non-blocking: the child's writes must wait for room.
  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argvPointers = pointersTo(argv);
  const std::vector<char*> envPointers = pointersTo(environment);

  pid_t pid = -1;
  {
    const SpawnSetup setup(writeEnd.get());
    const int error = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                     argvPointers.data(), envPointers.data());
    if (error != 0) return startFailure(error);
  }
  writeEnd.close();  // the pipe then closes when the child's last copy of it does

  const FileDescriptor child(childEndFd(pid));
  relayOutput(readEnd.get(), child.get(), signals_, output);
  waitFor(pid);
  return RunResult::ended;
}

}  // namespace machine::host
