#include "batch/batch_program.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "batch/file_job.h"
#include "batch/job_pool.h"
#include "batch/job_source.h"
#include "batch/key_finder.h"
#include "batch/key_finding_report.h"
#include "batch/options.h"
#include "batch/output_name.h"
#include "batch/report.h"
#include "runtime/failure.h"

namespace batch {

namespace {

class OutputSink final : public textfile::ByteSink {
 public:
  explicit OutputSink(BatchServices& services) : services_(services) {}
  bool store(std::string_view bytes, std::vector<char>&) override { return services_.writeOutput(bytes); }

 private:
  BatchServices& services_;
};

int usage(BatchServices& services, const std::string& error) {
  services.writeError("encrypt-batch: " + error + "\nTry 'encrypt-batch --help' for more.\n");
  return usageError;
}

// The password, asked twice on the terminal for an encryption.
std::optional<std::string> password(BatchServices& services, const Options& options) {
  Secret first = services.readSecret(options.secretSource, options.secretWhere, "Password: ");
  if (!first.text) {
    services.writeError("encrypt-batch: no password: " + first.failure + "\n");
    return std::nullopt;
  }
  if (options.action != Action::encrypt || options.secretSource != SecretSource::terminal) return first.text;
  Secret again = services.readSecret(SecretSource::terminal, {}, "Password again: ");
  const bool same = again.text && *again.text == *first.text;
  if (again.text) services.wipe(*again.text);
  if (!same) {
    services.wipe(*first.text);
    services.writeError("encrypt-batch: the two passwords differ\n");
    return std::nullopt;
  }
  return first.text;
}

int runStream(BatchServices& services, const Options& options) {
  JobBuffers buffers;
  JobSource source(services, nullptr, -1);
  OutputSink sink(services);
  const Direction direction = options.action == Action::encrypt ? Direction::encrypt : Direction::decrypt;
  TransformResult result;
  try {
    result = transformLines(source, buffers.block, direction, *options.keySum, sink, buffers.room);
  } catch (const JobStopped&) {
    services.writeError("-: stopped\n");
    return someFailed;
  } catch (const JobReadFailed&) {
    services.writeError("-: standard input cannot be read\n");
    return someFailed;
  }
  if (result.kind == TransformResult::Kind::done) return everyFileDone;
  services.writeError("-: " + (result.kind == TransformResult::Kind::notStored ? "standard output takes no more"
                                                                                : describe(result, direction)) +
                      "\n");
  return someFailed;
}

// The key finder's lines for one file (or standard input, "-"), or its failure.
FileOutcome findKey(BatchServices& services, machine::Files& files, const std::string& path, JobBuffers& buffers) {
  const auto failed = [&](const std::string& why) { return FileOutcome{FileOutcome::Kind::failed, path + ": " + why}; };
  machine::FileHandle handle = -1;
  if (path != "-") {
    const machine::OpenResult opened = files.openForRead(path);
    if (opened.error != machine::FileError::none) {
      const std::string kind = services.nonRegularKind(path);
      return failed(kind.empty() ? fileErrorWords(opened.error) : kind + ", not a regular file");
    }
    handle = opened.handle;
  }
  JobSource source(services, path == "-" ? nullptr : &files, handle);
  KeyFinder finder;
  std::optional<FileOutcome> failure;
  try {
    textfile::LineFraming lines(source, buffers.block, true);
    std::string_view line;
    std::size_t lineNumber = 0;
    for (textfile::LineFraming::Outcome outcome;
         !failure && (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
      ++lineNumber;
      if (outcome == textfile::LineFraming::Outcome::tooLong)
        failure = failed("line " + std::to_string(lineNumber) + ": longer than 32,766 bytes");
      else
        finder.addLine(line);
    }
    if (!failure && lineNumber == 0) failure = failed("empty file");
  } catch (const JobStopped&) {
    failure = FileOutcome{FileOutcome::Kind::stopped, path + ": stopped"};
  } catch (const JobReadFailed&) {
    failure = failed("cannot be read");
  }
  if (handle >= 0) files.close(handle);
  if (failure) return *failure;
  const std::string name(fileNameOf(path));
  const KeySumOfPassword keySumOf = [&](const std::string& password) {
    return services.keySumOfCommand('C', name, password);
  };
  return {FileOutcome::Kind::done, keyFindingReport(path, finder.finding(), keySumOf, services.utf8Locale())};
}

// A file the batch cannot do fails on its own, with the reason; the others go on.
template <class Job>
FileOutcome unlessItFails(const std::string& path, Job&& job) {
  try {
    return job();
  } catch (const runtime::RunFailure& failure) {
    return {FileOutcome::Kind::failed, path + ": " + std::string(runtime::failureMessage(failure.kind))};
  } catch (const std::bad_alloc&) {
    return {FileOutcome::Kind::failed, path + ": out of memory"};
  }
}

std::uint64_t totalBytes(BatchServices& services, const std::vector<std::string>& files) {
  std::uint64_t total = 0;
  for (const std::string& file : files) total += services.fileSize(file).value_or(0);
  return total;
}

int runFiles(BatchServices& services, const Options& options, const std::string& password) {
  JobSettings settings;
  settings.direction = options.action == Action::encrypt ? Direction::encrypt : Direction::decrypt;
  settings.outputExtension = options.action == Action::encrypt ? "ZEC" : options.toText ? "TXT" : "ZDC";
  settings.outputDirectory = options.outputDirectory;
  settings.force = options.force;
  settings.keySum = options.keySum;
  settings.password = password;
  const bool findingKeys = options.action == Action::findKey;

  std::atomic<std::uint64_t> bytesRead{0};
  Report report(services, options.verbose, options.quiet, options.files.size(),
                options.isStream() ? 0 : totalBytes(services, options.files));
  // The key finder's lines go to standard output in the order of the files.
  std::mutex printing;
  std::vector<std::optional<std::string>> found(findingKeys ? options.files.size() : 0);
  std::size_t nextToPrint = 0;

  PoolWork work;
  work.count = options.files.size();
  work.jobs = options.jobs != 0 ? options.jobs : services.coreCount();
  work.stopAsked = [&] { return services.stopAsked(); };
  work.onTick = [&] {
    services.serviceSignals();
    report.tick(bytesRead.load(std::memory_order_relaxed));
  };
  work.makeWorker = [&]() -> std::function<void(std::size_t)> {
    auto files = std::shared_ptr<machine::Files>(services.newFiles());
    auto buffers = std::make_shared<JobBuffers>();
    return [&, files, buffers](std::size_t index) {
      const std::string& path = options.files[index];
      if (!findingKeys) {
        FileOutcome outcome =
            unlessItFails(path, [&] { return runFileJob(*files, services, path, settings, *buffers, bytesRead); });
        for (const std::string& note : files->takeNotes()) report.note(note);
        report.fileDone(outcome);
        return;
      }
      FileOutcome outcome = unlessItFails(path, [&] { return findKey(services, *files, path, *buffers); });
      for (const std::string& note : files->takeNotes()) report.note(note);
      const std::lock_guard lock(printing);
      found[index] = outcome.kind == FileOutcome::Kind::done ? outcome.report : std::string();
      if (outcome.kind == FileOutcome::Kind::done) outcome.report = path + ": all 37 key sums tried";
      for (; nextToPrint < found.size() && found[nextToPrint]; ++nextToPrint) services.writeOutput(*found[nextToPrint]);
      report.fileDone(outcome);
    };
  };
  runPool(work);
  services.wipe(settings.password);
  report.finish();
  return report.exitStatus();
}

}  // namespace

int runBatch(const std::vector<std::string>& arguments, BatchServices& services, std::string_view version) {
  const ParsedOptions parsed = parseOptions(arguments);
  if (!parsed.usageError.empty()) return usage(services, parsed.usageError);
  const Options& options = parsed.options;
  if (options.action == Action::help) {
    services.writeOutput(helpText());
    return everyFileDone;
  }
  if (options.action == Action::version) {
    services.writeOutput("encrypt-batch " + std::string(version) + "\n");
    return everyFileDone;
  }
  if (options.isStream() && options.action != Action::findKey) return runStream(services, options);
  std::string secret;
  if (options.action != Action::findKey && !options.keySum) {
    std::optional<std::string> given = password(services, options);
    if (!given) return someFailed;
    secret = std::move(*given);
  }
  const int status = runFiles(services, options, secret);
  services.wipe(secret);
  return status;
}

}  // namespace batch
