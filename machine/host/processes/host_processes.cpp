#include "machine/host/processes/host_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

#include "machine/host/life/monotonic_clock.h"
#include "machine/host/life/unique_fd.h"
#include "machine/host/processes/process_end_fd.h"

namespace machine::host {
namespace {

constexpr std::size_t chunkBytes = 4096;

// The start of a child, as a shell starts a job: forked (not spawned, whose
// parent waits until the child has started its program: a Ctrl+Z that
// reached the child in that moment would stop it there, with this program
// waiting for it and deaf to everything but SIGKILL), then in the child: a
// process group of its own, given the terminal's foreground when `terminalFd`
// is not -1, standard output and error to the pipe, no other descriptor of
// ours, no signal blocked and every signal at its default except those this
// program was started with ignored (a copy under nohup is not ended by the
// hang-up). Between the fork and the exec only calls that are safe in the
// child of a process with threads; a failed exec sends its error number
// through `errorFd`.
struct ChildStart {
  const std::vector<std::string>& paths;  // where the program is looked for, in order
  char* const* argv;
  char* const* envp;
  int outputFd;
  int errorFd;
  int terminalFd;
};

[[noreturn]] void startChild(const ChildStart& start) {
  const sigset_t& inherited = HostSignals::ignoredAtStart();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (sigismember(&inherited, signal) == 1 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &standard, nullptr);
  }
  ::setpgid(0, 0);
  if (start.terminalFd >= 0) ::tcsetpgrp(start.terminalFd, ::getpid());  // SIGTTOU is held
  ::dup2(start.outputFd, STDOUT_FILENO);
  ::dup2(start.outputFd, STDERR_FILENO);
  ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(start.errorFd) - 1, 0);
  ::close_range(static_cast<unsigned>(start.errorFd) + 1, ~0U, 0);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  ::sigprocmask(SIG_SETMASK, &noneBlocked, nullptr);
  int error = ENOENT;
  for (const std::string& path : start.paths) {
    ::execve(path.c_str(), start.argv, start.envp);
    if (error != EACCES) error = errno;  // a program found but not to be run says so, as a shell does
  }
  [[maybe_unused]] const ssize_t written = ::write(start.errorFd, &error, sizeof error);
  ::_exit(127);
}

// Every signal held while the process forks: none may run this program's
// handlers in the child, which reaches them only once it has put back the defaults.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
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
  return error == ENOMEM || error == EAGAIN ? Processes::RunResult::outOfMemory : Processes::RunResult::notStarted;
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

// How long a child that was passed a stop request is given to end.
constexpr std::int64_t stopGraceNs = 50'000'000;

}  // namespace

Processes::RunResult HostProcesses::run(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment, const OutputSink& output) {
  // Only a program named by its absolute path is run: a bare name would be
  // looked for along PATH, whose relative entries lead into the start
  // directory, and a relative path leads there at once; the files there are
  // the user's data, never a program.
  if (!program.starts_with('/')) return RunResult::notStarted;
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
  const std::vector<std::string> paths{program};

  std::array<int, 2> errorEnds{};
  if (::pipe2(errorEnds.data(), O_CLOEXEC) != 0) return startFailure(errno);
  const UniqueFd errorRead(errorEnds[0]);
  UniqueFd errorWrite(errorEnds[1]);

  const BackgroundOnTerminal background;
  const bool foreground = terminalFd_ >= 0 && ::tcgetpgrp(terminalFd_) == ::getpgrp();
  pid_t pid = -1;
  {
    const SignalsHeld held;
    pid = ::fork();
    if (pid == 0)
      startChild({paths, argvPointers.data(), envPointers.data(), writeEnd.get(), errorWrite.get(),
                  foreground ? terminalFd_ : -1});
    if (pid < 0) return startFailure(errno);
    ::setpgid(pid, pid);  // as the child does: its group is there before either goes on
    child_ = pid;
    childHasTerminal_ = foreground;
    if (foreground) giveTerminalTo(pid);
  }
  writeEnd.reset();  // the pipe then closes when the child's last copy of it does
  errorWrite.reset();
  if (const int error = startError(errorRead.get()); error != 0) {
    reapChild(true);
    return startFailure(error);
  }

  const UniqueFd childEnd(processEndFd(pid));
  relayOutput(readEnd.get(), childEnd.get(), output);
  if (signals_ && HostSignals::stopAsked())
    passOnStop(childEnd.get());
  else
    reapChild(true);
  return RunResult::ended;
}

// Waits until the child has started its program (the error pipe closes at
// its exec) or failed to: its error number then, 0 once it runs. The signals
// are served meanwhile: a Ctrl+Z that stopped the child before its exec
// stops the job, and a stop request ends the wait.
int HostProcesses::startError(int errorFd) {
  const int wakeFd = signals_ ? signals_->wakeFd() : -1;
  std::array<pollfd, 2> watched{{{errorFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
  for (;;) {
    if (signals_ && HostSignals::stopAsked()) return 0;
    if (::poll(watched.data(), signals_ ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (watched[1].revents != 0) signals_->service(true);
    if (watched[0].revents != 0) {
      int error = 0;
      ssize_t got;
      while ((got = ::read(errorFd, &error, sizeof error)) < 0 && errno == EINTR) {
      }
      return got == static_cast<ssize_t>(sizeof error) ? error : 0;
    }
  }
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
// continued so that it can), and given a moment to; what is left of it then
// (a program that ignores SIGTERM) is killed. The child is not reaped
// before, so that its group number cannot have passed to another group.
void HostProcesses::passOnStop(int childFd) {
  ::kill(-child_, SIGTERM);
  ::kill(-child_, SIGCONT);
  pollfd ended{childFd, POLLIN, 0};
  const nfds_t watched = childFd >= 0 ? 1 : 0;  // without a descriptor for the end, the whole moment
  const std::int64_t deadlineNs = monotonicNs() + stopGraceNs;
  for (std::int64_t leftNs = stopGraceNs; leftNs > 0; leftNs = deadlineNs - monotonicNs()) {
    const int ready = ::poll(&ended, watched, static_cast<int>((leftNs + 999'999) / 1'000'000));
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  ::kill(-child_, SIGKILL);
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

void HostProcesses::suspendChild() {
  if (child_ < 0) return;
  ::kill(-child_, SIGSTOP);
  if (childHasTerminal_) giveTerminalTo(::getpgrp());
}

void HostProcesses::continueChild() {
  if (child_ < 0) return;
  if (childHasTerminal_ && ::tcgetpgrp(terminalFd_) == ::getpgrp()) giveTerminalTo(child_);
  ::kill(-child_, SIGCONT);
}

bool HostProcesses::childSuspended() {
  if (child_ < 0) return false;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child_), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == child_;
}

}  // namespace machine::host
