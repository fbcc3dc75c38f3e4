#pragma once
// What the batch program needs of the system, wired by its main: the host
// files, the standard streams, the secret, the stop requests, threads, the
// code page conversion.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "machine/code_page.h"
#include "machine/files.h"

namespace batch {

// Starts a thread of the program's own that runs the function given.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

enum class SecretSource : std::uint8_t { terminal, file, descriptor };

struct Secret {
  std::optional<std::string> text;
  std::string failure;  // why there is none
};

// Which file a path leads to, to tell one file named twice.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class BatchServices {
 public:
  virtual ~BatchServices() = default;

  // File services on host paths; one for each worker, used by it alone.
  virtual std::unique_ptr<machine::Files> newFiles() = 0;
  // The size of the regular file `path`, for the progress; none when unknown.
  virtual std::optional<std::uint64_t> fileSize(const std::string& path) = 0;
  // What stands under `path` when it is no regular file ("a symbolic link",
  // "a directory", "a device", "a FIFO", "a socket"); empty otherwise.
  virtual std::string nonRegularKind(const std::string& path) = 0;
  // Which file stands under `path` (the entry itself, never a link's
  // target); none when nothing does.
  virtual std::optional<FileIdentity> fileIdentity(const std::string& path) = 0;
  // Why `path` is no directory to write results into ("No such file or
  // directory", "not a directory"); empty when it is one.
  virtual std::string directoryFailure(const std::string& path) = 0;

  // The whole of the file `path` (a pipe such as <(command) too) into
  // `bytes`; why not, in the system's words ("stopped" after a stop
  // request), or empty.
  virtual std::string readWholeFile(const std::string& path, std::string& bytes) = 0;

  // Standard input: up to room.size() bytes, 0 at its end, -1 on a failure
  // (or a stop request while it waits).
  virtual std::ptrdiff_t readInput(std::span<char> room) = 0;
  // Standard output: false when it takes the bytes no more; then
  // outputFailure says why, in the system's words.
  virtual bool writeOutput(std::string_view bytes) = 0;
  virtual std::string outputFailure() = 0;
  // Standard error, as it comes.
  virtual void writeError(std::string_view bytes) = 0;
  virtual bool errorIsTerminal() = 0;
  virtual bool utf8Locale() = 0;

  // The password: asked on the terminal (not shown) with `prompt`, or the
  // first line of the file or descriptor named by `where`.
  virtual Secret readSecret(SecretSource source, const std::string& where, std::string_view prompt) = 0;
  virtual void wipe(std::string& secret) = 0;

  // SIGINT or SIGTERM has come: everything stops at its next block.
  virtual bool stopAsked() = 0;
  // Serves the signals that came meanwhile (a suspend key, say).
  virtual void serviceSignals() = 0;
  virtual unsigned coreCount() = 0;
  // How many descriptors the process may hold at once.
  virtual std::size_t descriptorLimit() = 0;
  // The processor time the process has used so far, its threads together.
  virtual std::int64_t processCpuNs() = 0;
  // A thread for a worker or its writer: every signal goes to the main
  // thread, and a stop request ends the program also while the thread is
  // held inside a file call that does not return. Raises std::system_error
  // where no thread can be had.
  virtual std::thread startThread(std::function<void()> work) = 0;

  // Code page 437 to UTF-8 and back, for one worker; none when the system
  // cannot convert it.
  virtual std::unique_ptr<machine::CodePageConversion> newCodePage() = 0;
};

}  // namespace batch
