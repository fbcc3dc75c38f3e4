#include "machine/host/host_machine.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "machine/host/life/stuck_call_watch.h"
#include "machine/host/processes/interpreter_lookup.h"
#include "machine/host/processes/program_location.h"
#include "machine/host/terminal/terminal_setup.h"

extern char** environ;

namespace machine::host {

namespace {

// The screen is standard output's terminal, whether or not it is the
// controlling terminal. With the standard output elsewhere (a pipe, a file)
// the text goes there, and the terminal is left as it is: it only gives the keys.
TerminalDisplay makeDisplay(Tty& keys, Tty& ownScreen, Clock& clock, bool utf8) {
  Tty& screen = ownScreen.isOpen() ? ownScreen : keys;
  if (!screen.isOpen() || ::isatty(STDOUT_FILENO) != 1)
    return TerminalDisplay(screen, keys, clock, ansiTerminalCodes(), TerminalDisplay::Shown::nothing, utf8);
  const TerminalSetup setup = lookUpTerminal(screen.fd());
  return TerminalDisplay(screen, keys, clock, setup.codes,
                         setup.canDraw ? TerminalDisplay::Shown::screen : TerminalDisplay::Shown::teletype, utf8);
}

}  // namespace

HostMachine::StandardDescriptors::StandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

HostMachine::StartDirectory::StartDirectory() : fd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
HostMachine::StartDirectory::~StartDirectory() {
  if (fd >= 0) ::close(fd);
}

HostMachine::HostMachine()
    : ownScreen_(Tty::StandardOutput{}, tty_),
      utf8_(localeUsesUtf8()),
      display_(makeDisplay(tty_, ownScreen_, clock_, utf8_)),
      input_(tty_, clock_, signals_, utf8_),
      streams_(signals_, input_),
      speaker_(lateToneNs, toneDelayNs),
      printer_(startDirectory_.fd),
      files_(".", PathNames::dos, HostSignals::stopAsked),
      processes_(&signals_, tty_.fd()) {
  startStuckCallWatch();
  // A paced sleep ends at the moment of a request: let the kernel end it
  // then, not up to its default 50 microseconds of slack later.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  signals_.setReceiver([this](int signal) { onSignal(signal); });
  display_.setBeforeFrame([this] { signals_.service(); });
  input_.setBeforeSleep([this] {
    streams_.flush();
    speaker_.handOver();
  });
  input_.setFrameService([this] { return display_.serveWaitingFrame(); });
}

HostMachine::~HostMachine() {
  restoreTerminal();
  if (!tty_.givenBackLater()) return;
  // Another program of the job holds the terminal and will put back the
  // modes it found, the program's own: it is given the program's whole
  // output and its end (a pager quits at it or shows it whole), and the
  // terminal is given back once that program has.
  streams_.flush();
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if (::isatty(fd) != 1) {
      const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (nowhere >= 0 && nowhere != fd) {
        ::dup2(nowhere, fd);
        ::close(nowhere);
      }
    }
  tty_.giveBackOnceLeft();
}

void HostMachine::restoreTerminal() { display_.release(); }

std::vector<std::string> HostMachine::environment() {
  std::vector<std::string> strings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) strings.emplace_back(*entry);
  return strings;
}

std::string HostMachine::defaultInterpreter() {
  InterpreterPlaces places{programDirectory(), ENCRYPT_INSTALL_BINDIR, {}};
  if (const char* searchPath = std::getenv("PATH")) places.pathVariable = searchPath;
  return findBundledInterpreter(places);
}

void HostMachine::onSignal(int signal) {
  switch (signal) {
    case SIGINT: input_.queue(InputEvent{EventKind::key, KeyDecoder::ctrlBreakKey}); break;
    case SIGWINCH: display_.resized(); break;
    case SIGTSTP: suspendJob(); break;
    case SIGCONT:
      display_.resume();
      processes_.continueChild();
      break;
    case SIGCHLD:
      if (processes_.childSuspended()) suspendJob();  // the suspend key reached the child that has the terminal
      break;
    default: break;  // a stop request: the input reports it
  }
}

// The job is suspended as a whole: the child program first, then this
// process with the terminal given back; continued, both go on.
void HostMachine::suspendJob() {
  processes_.suspendChild();
  display_.suspend();
  HostSignals::suspendProcess();
  display_.resume();
  processes_.continueChild();
}

}  // namespace machine::host
