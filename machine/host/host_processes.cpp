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

#include "machine/host/unique_fd.h"

namespace machine::host {
namespace {

constexpr std::size_t chunkBytes = 4096;

// How the child is set up: its standard output and error go to the pipe, no
// other descriptor of ours reaches it, it leads a process group of its own
// (given the terminal's foreground when `terminalFd` is not -1), and it
// starts with no signal blocked and every signal at its default, except
// those this program was started with ignored (a copy under nohup is not
// ended by the hang-up).
class SpawnSetup {
 public:
  SpawnSetup(int outputFd, int terminalFd) {
    posix_spawn_file_actions_init(&actions_);
    if (terminalFd >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions_, terminalFd);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes_, 0);
    sigset_t defaults;
    sigfillset(&defaults);
    const sigset_t& inherited = HostSignals::ignoredAtStart();
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
      if (sigismember(&inherited, signal) == 1) sigdelset(&defaults, signal);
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

// While the child has the terminal this process is a background job on it:
// SIGTTOU is held, so that drawing or a change of modes does not stop it.
class BackgroundOnTerminal {
 public:
  BackgroundOnTerminal() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  BackgroundOnTerminal(const BackgroundOnTerminal&) = delete;
  BackgroundOnTerminal& operator=(const BackgroundOnTerminal&) = delete;
  ~BackgroundOnTerminal() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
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

// A descriptor that becomes readable when the child ends; -1 where the kernel has none.
int childEndFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// How long a child that was passed a stop request is given to end.
constexpr int stopGraceMs = 50;

}  // namespace

Processes::RunResult HostProcesses::run(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment, const OutputSink& output) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return startFailure(errno);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // Only our end is non-blocking: the child's writes must wait for room.
  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argvPointers = pointersTo(argv);
  const std::vector<char*> envPointers = pointersTo(environment);

  const BackgroundOnTerminal background;
  const bool foreground = terminalFd_ >= 0 && ::tcgetpgrp(terminalFd_) == ::getpgrp();
  pid_t pid = -1;
  {
    const SpawnSetup setup(writeEnd.get(), foreground ? terminalFd_ : -1);
    const int error = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                     argvPointers.data(), envPointers.data());
    if (error != 0) return startFailure(error);
  }
  child_ = pid;
  childHasTerminal_ = foreground;
  writeEnd.reset();  // the pipe then closes when the child's last copy of it does

  const UniqueFd childEnd(childEndFd(pid));
  relayOutput(readEnd.get(), childEnd.get(), output);
  if (signals_ && HostSignals::stopAsked())
    passOnStop(childEnd.get());
  else
    reapChild(true);
  return RunResult::ended;
}

// Relays the pipe until it closes or the child has ended, serving the
// signals as they come, or until a stop request arrives. A child that leaves
// a program of its own behind holding the pipe open does not keep us
// waiting: once the child itself has ended, what is in the pipe is read and
// that is all.
void HostProcesses::relayOutput(int pipeFd, int childFd, const OutputSink& output) {
  const int wakeFd = signals_ ? signals_->wakeFd() : -1;
  std::array<pollfd, 3> watched{{{pipeFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {childFd, POLLIN, 0}}};
  const nfds_t count = childFd >= 0 ? 3 : 2;
  for (;;) {
    if (signals_ && HostSignals::stopAsked()) return;
    if (::poll(watched.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) signals_->service(true);
    if (watched[0].revents != 0 && relayChunk(pipeFd, output) == PipeState::closed) return;
    if (count == 3 && watched[2].revents != 0) {
      while (relayChunk(pipeFd, output) == PipeState::relayed) {
      }
      return;
    }
  }
}

// The child's group is asked to end as this program is (a stopped one is
// continued so that it can), and given a moment to; this program then ends
// whether it has or not.
void HostProcesses::passOnStop(int childFd) {
  ::kill(-child_, SIGTERM);
  ::kill(-child_, SIGCONT);
  if (childFd >= 0) {
    pollfd ended{childFd, POLLIN, 0};
    while (::poll(&ended, 1, stopGraceMs) < 0 && errno == EINTR) {
    }
  }
  reapChild(false);
}

void HostProcesses::reapChild(bool waitForEnd) {
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(child_, &status, waitForEnd ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (childHasTerminal_) giveTerminalTo(::getpgrp());
  child_ = -1;
  childHasTerminal_ = false;
  // Ctrl+C or Ctrl+\ typed while the child had the terminal: the key was the job's, so this program has it too.
  if (reaped > 0 && WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
    ::kill(::getpid(), WTERMSIG(status));
}

void HostProcesses::giveTerminalTo(pid_t group) {
  if (terminalFd_ >= 0) ::tcsetpgrp(terminalFd_, group);
}

void HostProcesses::stopChild() {
  if (child_ < 0) return;
  ::kill(-child_, SIGSTOP);
  if (childHasTerminal_) giveTerminalTo(::getpgrp());
}

void HostProcesses::continueChild() {
  if (child_ < 0) return;
  if (childHasTerminal_ && ::tcgetpgrp(terminalFd_) == ::getpgrp()) giveTerminalTo(child_);
  ::kill(-child_, SIGCONT);
}

bool HostProcesses::childStopped() {
  if (child_ < 0) return false;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child_), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == child_;
}

}  // namespace machine::host
