// The batch program: many files at once, on the interactive program's own
// line rules, cipher, key sums and host file services. Here the host is
// chosen and wired: host paths, the standard streams, the terminal for the
// password, the signals.

#include <fcntl.h>
#include <langinfo.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_program.h"
#include "batch/batch_services.h"
#include "batch/host/iconv_code_page.h"
#include "batch/host/secret_input.h"
#include "batch/report.h"
#include "machine/host/files/host_files.h"
#include "machine/host/life/crash_guard.h"
#include "machine/host/life/host_signals.h"
#include "machine/host/life/signal_free_thread.h"
#include "machine/host/life/stoppable_read.h"
#include "machine/host/life/stuck_call_watch.h"
#include "machine/host/life/unique_fd.h"
#include "machine/host/life/write_all.h"

namespace {

using machine::host::HostSignals;

class HostBatchServices final : public batch::BatchServices {
 public:
  explicit HostBatchServices(HostSignals& signals) : signals_(signals) {}

  std::unique_ptr<machine::Files> newFiles() override {
    return std::make_unique<machine::host::HostFiles>(".", machine::host::PathNames::host, HostSignals::endAsked);
  }

  std::optional<std::uint64_t> fileSize(const std::string& path) override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) < 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

  std::string nonRegularKind(const std::string& path) override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) < 0) return {};
    if (S_ISLNK(status.st_mode)) return "a symbolic link";
    if (S_ISDIR(status.st_mode)) return "a directory";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    return {};
  }

  std::optional<batch::FileIdentity> fileIdentity(const std::string& path) override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) < 0) return std::nullopt;
    return batch::FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  }

  std::string directoryFailure(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) < 0) return std::strerror(errno);
    return S_ISDIR(status.st_mode) ? std::string() : "not a directory";
  }

  std::string readWholeFile(const std::string& path, std::string& bytes) override {
    // Opened without waiting (a FIFO with no writer yet), then read so that a stop ends any wait.
    const machine::host::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::strerror(errno);
    char room[64 * 1024];
    for (;;) {
      const ssize_t count = machine::host::readUnlessEnding(signals_, file.get(), room, sizeof room);
      if (count == 0) return {};
      if (count < 0) return HostSignals::endAsked() ? "stopped" : std::strerror(errno);
      bytes.append(room, static_cast<std::size_t>(count));
    }
  }

  std::ptrdiff_t readInput(std::span<char> room) override {
    return machine::host::readUnlessEnding(signals_, STDIN_FILENO, room.data(), room.size());
  }
  bool writeOutput(std::string_view bytes) override {
    errno = 0;
    const machine::host::WriteOutcome outcome = machine::host::writeAll(STDOUT_FILENO, bytes);
    if (outcome == machine::host::WriteOutcome::written) return true;
    outputFailure_ = outcome == machine::host::WriteOutcome::givenUp ? "stopped"
                     : errno != 0                                    ? std::strerror(errno)
                                                                     : "it takes no more";
    return false;
  }
  std::string outputFailure() override { return outputFailure_; }
  void writeError(std::string_view bytes) override { machine::host::writeAll(STDERR_FILENO, bytes); }
  bool errorIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }
  bool utf8Locale() override { return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0; }

  batch::Secret readSecret(batch::SecretSource source, const std::string& where, std::string_view prompt) override {
    batch::host::SecretResult result;
    switch (source) {
      case batch::SecretSource::terminal: result = batch::host::readSecretFromTerminal(signals_, prompt); break;
      case batch::SecretSource::file: result = batch::host::readSecretFromFile(signals_, where); break;
      case batch::SecretSource::descriptor:
        result = batch::host::readSecretFromDescriptor(signals_, std::stoi(where));
        break;
    }
    return {std::move(result.secret), std::move(result.failure)};
  }
  void wipe(std::string& secret) override { batch::host::wipeSecret(secret); }

  bool stopAsked() override { return HostSignals::endAsked(); }
  void serviceSignals() override { signals_.service(); }
  unsigned coreCount() override {
    cpu_set_t usable;
    if (::sched_getaffinity(0, sizeof usable, &usable) == 0) return static_cast<unsigned>(CPU_COUNT(&usable));
    return std::max(1u, std::thread::hardware_concurrency());
  }

  std::size_t descriptorLimit() override {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 1024;
  }

  std::int64_t processCpuNs() override {
    timespec used{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) < 0) return 0;
    return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
  }

  std::thread startThread(std::function<void()> work) override {
    return machine::host::startSignalFreeThread([work = std::move(work)] {
      const machine::host::WatchedThread watched;
      work();
    });
  }

  std::unique_ptr<machine::CodePageConversion> newCodePage() override {
    try {
      return std::make_unique<batch::host::IconvCodePage>();
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }

 private:
  HostSignals& signals_;
  std::string outputFailure_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  machine::host::installCrashGuard();
  HostSignals signals;
  // The suspend key stops the program as a shell job; every other signal it
  // answers asks it to stop, which the workers see between two blocks.
  signals.setReceiver([](int signal) {
    if (signal == SIGTSTP) HostSignals::suspendProcess();
  });
  // Commits gathered over many files hold descriptors meanwhile: as many
  // as the hard limit allows (the program waits on poll, never on select).
  // The descriptor table takes that size now, while the process has one
  // thread: grown later, each doubling would wait for every processor to
  // pass a quiescent point, and every thread's open with it (2,000 commits
  // gathered took 50 ms more so).
  struct rlimit descriptors {};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
    if (descriptors.rlim_cur < descriptors.rlim_max) {
      descriptors.rlim_cur = std::min<rlim_t>(descriptors.rlim_max, 1 << 16);
      ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    const auto highest = static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 16)) - 1;
    if (const int reserved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, highest); reserved >= 0) ::close(reserved);
  }
  // A stop request ends the batch within a tenth of a second even where a
  // worker is held in a file call that does not return (a hung mount).
  machine::host::startStuckCallWatch(batch::someFailed,
                                     "encrypt-batch: stopped inside a file call that did not return\n");
  HostBatchServices services(signals);
  return batch::runBatch(std::vector<std::string>(argv + 1, argv + argc), services, ENCRYPT_VERSION);
}
