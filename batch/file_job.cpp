#include "batch/file_job.h"

#include <memory>

#include "batch/job_source.h"
#include "batch/output_name.h"
#include "batch/text_check.h"
#include "commandline/command_line.h"
#include "machine/dos_names.h"
#include "textfile/file_failures.h"

namespace batch {

using transform::Direction;

namespace {

using machine::FileError;
using machine::FileHandle;

// A block of output and the longest line after it.
constexpr std::size_t roomBytes = outputBlockBytes + textfile::maxLineBytes + 2;

// The output: the first block at once (a small file has no other), every
// later one written behind on the side thread while the next is gathered in
// one of the worker's spare buffers; the buffers take turns (a swap of
// vectors moves no byte), so that up to SideThread::depth blocks are in
// flight while the next one is gathered.
class FileSink final : public textfile::ByteSink {
 public:
  FileSink(machine::Files& files, FileHandle handle, SideThread& writer, std::span<std::vector<char>> spares)
      : files_(files), handle_(handle), writer_(writer), spares_(spares) {}
  // Nothing is written to the handle once the sink is gone.
  ~FileSink() { writer_.wait(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool store(std::string_view bytes, std::vector<char>& room) override {
    if (blocks_++ == 0) return write(bytes);
    // Queued once the block `depth` blocks back is written: its buffer is free.
    writer_.start([this, bytes] { write(bytes); });
    if (failed_) return false;
    std::swap(room, spares_[blocks_ % spares_.size()]);  // the bytes stay where they are, in a spare now
    return true;
  }
  // Every block written; false, with error() set, when one was not.
  bool finish() {
    writer_.wait();
    return !failed_;
  }
  FileError error() const { return error_; }

 private:
  bool write(std::string_view bytes) {
    if (failed_) return false;  // a block after one that failed is not written
    const machine::TransferResult result = files_.write(handle_, {bytes.data(), bytes.size()});
    if (result.error == FileError::none && result.bytes == bytes.size()) return true;
    error_ = result.error == FileError::none ? FileError::diskFull : result.error;
    failed_ = true;
    return false;
  }

  machine::Files& files_;
  FileHandle handle_;
  SideThread& writer_;
  std::span<std::vector<char>> spares_;  // the buffers not being gathered in: written from, or free
  std::size_t blocks_ = 0;
  FileError error_ = FileError::none;  // read once failed_ is seen
  std::atomic<bool> failed_{false};
};

// Handles closed on every way out of a job; the pending file removed unless committed.
class OpenFiles {
 public:
  explicit OpenFiles(machine::Files& files) : files_(files) {}
  ~OpenFiles() {
    if (input >= 0) files_.close(input);
    if (pending >= 0) files_.discardPending(pending);
  }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  FileHandle input = -1;
  FileHandle pending = -1;

 private:
  machine::Files& files_;
};

}  // namespace

const char* const noCodePageWords = "the C library cannot convert code page 437 (iconv)";

FileOutcome fileFailed(const std::string& path, const std::string& why) {
  return {FileOutcome::Kind::failed, path + ": " + why, {}};
}

std::string entryFailure(BatchServices& services, machine::Files& files, const std::string& path, FileError error) {
  const std::string kind = error == FileError::accessDenied ? services.nonRegularKind(path) : std::string();
  return kind.empty() ? textfile::fileErrorReason(files, error) : kind + ", not a regular file";
}

JobBuffers::JobBuffers(ThreadStarter starter) : block(jobBlockBytes), room(roomBytes), writer(std::move(starter)) {}

namespace {}  // namespace

std::vector<std::string> encryptionWarnings(const std::string& subject, const std::string& outputName,
                                            const std::string& keyName, bool lineFeedsKept) {
  std::vector<std::string> warnings;
  const std::string warning = subject + ": warning: ";
  if (!outputName.empty() && !machine::hostEntryKey(outputName))
    warnings.push_back(warning + outputName + " is no name the old machine can hold (8 characters, a dot, 3)");
  if (!keyName.empty()) {
    const std::optional<int> low = commandline::keySumOfCommand('E', keyName, "0000");
    if (low && low == commandline::keySumOfCommand('E', keyName, "9999"))
      warnings.push_back(warning + "key sum " + std::to_string(*low) +
                         " whatever the password: after this name the password's digits do not count");
  }
  if (lineFeedsKept)
    warnings.push_back(warning +
                       "lines ending in LF alone stay inside one line, as encrypt reads them (unix2dos makes it a "
                       "DOS text file)");
  return warnings;
}

namespace {

// The earlier result is there (readable or not) unless the name leads nowhere.
bool stands(FileError error) {
  return error == FileError::none || error == FileError::accessDenied || error == FileError::sharingViolation;
}

}  // namespace

FileOutcome runFileJob(machine::Files& files, BatchServices& services, const std::string& inputPath,
                       const JobSettings& settings, JobBuffers& buffers, std::atomic<std::uint64_t>& bytesRead) {
  const auto failed = [&](const std::string& why) { return fileFailed(inputPath, why); };
  const auto noDescriptor = [&](const std::string& path) {
    return FileOutcome{FileOutcome::Kind::noDescriptor,
                       inputPath + ": " + path + textfile::fileErrorReason(files, FileError::tooManyOpenFiles),
                       {}};
  };
  const char modeLetter = commandline::modeLetterOf(settings.direction);
  const std::string name(fileNameOf(inputPath));
  const std::optional<int> keySum = settings.keySum ? settings.keySum
                                                    : commandline::keySumOfCommand(modeLetter, name, settings.password);
  if (!keySum)
    return failed(commandline::keySumRefusal(modeLetter, name, settings.password) + " (give the key sum with -k)");

  // An open that a stop request cut short (the put-back of an unfinished commit there) is no failure.
  FileOutcome stopped{FileOutcome::Kind::stopped, inputPath + ": stopped", {}};
  OpenFiles open(files);
  const machine::OpenResult input = files.openForRead(inputPath);
  if (input.error != FileError::none && services.stopAsked()) return stopped;
  if (input.error == FileError::tooManyOpenFiles) return noDescriptor("");
  if (input.error != FileError::none) return failed(entryFailure(services, files, inputPath, input.error));
  open.input = input.handle;

  const std::string outputPath = outputPathFor(inputPath, settings.outputExtension, settings.outputDirectory);
  const machine::OpenResult earlier = files.openForRead(outputPath);
  if (earlier.error == FileError::none) {
    const bool isInput = files.sameFile(input.handle, earlier.handle);
    files.close(earlier.handle);
    if (isInput) return failed(outputPath + " is the file itself");
  }
  if (earlier.error == FileError::tooManyOpenFiles) return noDescriptor(outputPath + ": ");
  if (earlier.error != FileError::none && !stands(earlier.error) && earlier.error != FileError::fileNotFound &&
      earlier.error != FileError::pathNotFound)
    return services.stopAsked() ? stopped : failed(outputPath + ": " + textfile::fileErrorReason(files, earlier.error));
  if (stands(earlier.error) && settings.noClobber)
    return {FileOutcome::Kind::left, inputPath + ": " + outputPath + " exists, left as it is", {}};
  if (stands(earlier.error) && !settings.force) return failed(outputPath + " exists (use --force, or -n to leave it)");
  const machine::OpenResult pending = files.createPending(outputPath);
  if (pending.error == FileError::tooManyOpenFiles) return noDescriptor(outputPath + ": ");
  if (pending.error != FileError::none)
    return failed(outputPath + ": " + entryFailure(services, files, outputPath, pending.error));
  open.pending = pending.handle;

  std::unique_ptr<machine::CodePageConversion> codePage;
  if (settings.utf8 && !(codePage = services.newCodePage())) return failed(noCodePageWords);
  JobSource source(services, &files, input.handle, &bytesRead);
  FileSink sink(files, pending.handle, buffers.writer, buffers.spareRooms);
  std::optional<TextCheck> check;
  if (settings.checkText && settings.direction == Direction::decrypt) check.emplace(*keySum);
  TransformResult result;
  try {
    result = transformLines(source, buffers.block, settings.direction, *keySum, sink, buffers.room, codePage.get(),
                            check ? &*check : nullptr);
  } catch (const JobStopped&) {
    return stopped;
  } catch (const JobReadFailed& failure) {
    return failed(textfile::fileErrorReason(files, failure.error));
  }
  if (result.kind == TransformResult::Kind::done && !sink.finish()) result.kind = TransformResult::Kind::notStored;
  if (result.kind == TransformResult::Kind::notStored)
    return failed(outputPath + ": " + textfile::fileErrorReason(files, sink.error()));
  if (result.kind == TransformResult::Kind::held) return failed(check->refusal());
  if (result.kind != TransformResult::Kind::done) return failed(describe(result, settings.direction));

  files.close(input.handle);
  open.input = -1;
  open.pending = -1;
  if (const FileError committed = files.commitPending(pending.handle); committed != FileError::none) {
    // A commit into the earlier file itself that a stop request cut short has put the earlier text back.
    if (services.stopAsked()) return stopped;
    const std::string reason = textfile::fileErrorReason(files, committed);
    // Another run may have made the result meanwhile: what it made stays.
    const machine::OpenResult appeared = files.openForRead(outputPath);
    if (appeared.error == FileError::none) files.close(appeared.handle);
    if (appeared.error == FileError::none && !stands(earlier.error))
      return failed(outputPath + " was made by another program meanwhile, and left as it is");
    return failed(outputPath + ": " + reason);
  }
  const char* done = settings.direction == Direction::encrypt ? ": encrypted into " : ": decrypted into ";
  FileOutcome outcome{FileOutcome::Kind::done, inputPath + done + outputPath, {}};
  if (settings.direction == Direction::encrypt)
    outcome.warnings = encryptionWarnings(inputPath, std::string(fileNameOf(outputPath)),
                                          settings.keySum ? std::string() : name, result.lineFeedsKept);
  if (files.commitWaits()) outcome.kind = FileOutcome::Kind::waits;
  return outcome;
}

}  // namespace batch
