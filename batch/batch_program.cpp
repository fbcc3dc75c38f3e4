#include "batch/batch_program.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "batch/file_job.h"
#include "batch/job_pool.h"
#include "batch/job_source.h"
#include "batch/key_finding_job.h"
#include "batch/options.h"
#include "batch/output_name.h"
#include "batch/report.h"
#include "batch/text_check.h"
#include "batch/waiting_results.h"
#include "commandline/command_line.h"
#include "runtime/failure.h"
#include "runtime/printable_text.h"
#include "textfile/file_failures.h"

namespace batch {

using transform::Direction;

namespace {

class OutputSink final : public textfile::ByteSink {
 public:
  explicit OutputSink(BatchServices& services) : services_(services) {}
  bool store(std::string_view bytes, std::vector<char>&) override { return services_.writeOutput(bytes); }

 private:
  BatchServices& services_;
};

ThreadStarter threadStarter(BatchServices& services) {
  return [&services](std::function<void()> work) { return services.startThread(std::move(work)); };
}

int usage(BatchServices& services, const std::string& error) {
  tellLine(services, error);
  tellLine(services, "Try 'encrypt-batch --help' for more.");
  return usageError;
}

// The option a password comes from, as the messages name it.
std::string secretOrigin(const Options& options) {
  switch (options.secretSource) {
    case SecretSource::terminal: break;
    case SecretSource::file: return "--password-file " + options.secretWhere;
    case SecretSource::descriptor: return "--password-fd " + options.secretWhere;
  }
  return "the password from the terminal";
}

// The password, asked twice on the terminal for an encryption.
std::optional<std::string> password(BatchServices& services, const Options& options) {
  Secret first = services.readSecret(options.secretSource, options.secretWhere, "Password: ");
  if (!first.text) {
    tellLine(services, secretOrigin(options) + ": " + first.failure);
    return std::nullopt;
  }
  if (options.action != Action::encrypt || options.secretSource != SecretSource::terminal) return first.text;
  Secret again = services.readSecret(SecretSource::terminal, {}, "Password again: ");
  const bool same = again.text && *again.text == *first.text;
  if (again.text) services.wipe(*again.text);
  if (!same) {
    services.wipe(*first.text);
    tellLine(services, "the two passwords differ");
    return std::nullopt;
  }
  return first.text;
}

Direction directionOf(const Options& options) {
  return options.action == Action::encrypt ? Direction::encrypt : Direction::decrypt;
}

int runStream(BatchServices& services, const Options& options, const std::string& secret) {
  const Direction direction = directionOf(options);
  const char modeLetter = commandline::modeLetterOf(direction);
  std::optional<int> keySum = options.keySum;
  if (!keySum) {
    keySum = commandline::keySumOfCommand(modeLetter, options.streamName, secret);
    if (!keySum) {
      tellLine(services, "--name " + options.streamName + ": " +
                             commandline::keySumRefusal(modeLetter, options.streamName, secret));
      return someFailed;
    }
  }
  JobBuffers buffers(threadStarter(services));
  JobSource source(services, nullptr, -1);
  OutputSink sink(services);
  std::unique_ptr<machine::CodePageConversion> codePage;
  if (options.utf8 && !(codePage = services.newCodePage())) {
    tellLine(services, std::string("-: ") + noCodePageWords);
    return someFailed;
  }
  // Nothing is given out before the check has read its sample.
  std::optional<TextCheck> check;
  if (direction == Direction::decrypt && !options.noCheck) check.emplace(*keySum);
  TransformResult result;
  try {
    result = transformLines(source, buffers.block, direction, *keySum, sink, buffers.room, codePage.get(),
                            check ? &*check : nullptr);
  } catch (const JobStopped&) {
    tellLine(services, "-: stopped");
    return someFailed;
  } catch (const JobReadFailed&) {
    tellLine(services, "-: standard input cannot be read");
    return someFailed;
  } catch (const runtime::RunFailure& failure) {
    tellLine(services, "-: " + std::string(runtime::failureMessage(failure.kind)));
    return someFailed;
  }
  if (result.kind == TransformResult::Kind::done) {
    if (!options.quiet && direction == Direction::encrypt)
      for (const std::string& warning : encryptionWarnings("-", {}, options.streamName, result.lineFeedsKept))
        tellLine(services, warning);
    return everyFileDone;
  }
  tellLine(services,
           "-: " + (result.kind == TransformResult::Kind::notStored ? "standard output: " + services.outputFailure()
                    : result.kind == TransformResult::Kind::held    ? check->refusal()
                                                                    : describe(result, direction)));
  return someFailed;
}

// A file the batch cannot do fails on its own, with the reason; the others go on.
template <class Job>
FileOutcome unlessItFails(const std::string& path, Job&& job) {
  try {
    return job();
  } catch (const runtime::RunFailure& failure) {
    return fileFailed(path, std::string(runtime::failureMessage(failure.kind)));
  } catch (const std::bad_alloc&) {
    return fileFailed(path, "out of memory");
  }
}

std::uint64_t totalBytes(BatchServices& services, const std::vector<std::string>& files) {
  std::uint64_t total = 0;
  for (const std::string& file : files) total += services.fileSize(file).value_or(0);
  return total;
}

// The files to do, each once: a file named twice is done once, with a
// warning; a second file whose result would be another's fails at once.
struct Plan {
  std::vector<std::string> files;
  std::vector<std::string> warnings;  // told before the work begins
  std::vector<FileOutcome> refused;   // the same
};

Plan planOf(BatchServices& services, const Options& options) {
  Plan plan;
  std::vector<std::pair<FileIdentity, std::string>> seen;
  std::map<std::string, std::string> resultOf;  // result path: the file it is made of
  const bool findingKeys = options.action == Action::findKey;
  const std::string extension = options.action == Action::encrypt ? "ZEC" : options.toText ? "TXT" : "ZDC";
  for (const std::string& file : options.files) {
    if (const std::optional<FileIdentity> identity = services.fileIdentity(file)) {
      const auto same =
          std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == *identity; });
      if (same != seen.end()) {
        const std::string alias = same->second == file ? std::string() : " (as " + same->second + ")";
        plan.warnings.push_back(file + ": warning: given twice" + alias + "; done once");
        continue;
      }
      seen.emplace_back(*identity, file);
    }
    if (!findingKeys) {
      const std::string result = outputPathFor(file, extension, options.outputDirectory);
      const auto [made, isNew] = resultOf.emplace(result, file);
      if (!isNew) {
        plan.refused.push_back(fileFailed(file, result + " is the result of " + made->second + " too"));
        continue;
      }
    }
    plan.files.push_back(file);
  }
  return plan;
}

int runFiles(BatchServices& services, const Options& options, const std::string& password) {
  JobSettings settings;
  settings.direction = directionOf(options);
  settings.outputExtension = options.action == Action::encrypt ? "ZEC" : options.toText ? "TXT" : "ZDC";
  settings.outputDirectory = options.outputDirectory;
  settings.force = options.force;
  settings.noClobber = options.noClobber;
  settings.keySum = options.keySum;
  settings.password = password;
  settings.utf8 = options.utf8;
  settings.checkText = !options.noCheck;
  const bool findingKeys = options.action == Action::findKey;

  const Plan plan = planOf(services, options);
  const std::vector<std::string>& paths = plan.files;
  std::atomic<std::uint64_t> bytesRead{0};
  Report report(services, options.verbose, options.quiet, paths.size() + plan.refused.size(),
                options.isStream() ? 0 : totalBytes(services, paths));
  if (!options.quiet)
    for (const std::string& warning : plan.warnings) tellLine(services, warning);
  for (const FileOutcome& refused : plan.refused) report.fileDone(refused);
  // The key finder's lines go to standard output in the order of the files.
  std::mutex printing;
  std::vector<std::optional<std::string>> found(findingKeys ? paths.size() : 0);
  std::size_t nextToPrint = 0;
  std::atomic<bool> outputLost{false};

  PoolWork work;
  work.count = paths.size();
  work.jobs = options.jobs != 0 ? options.jobs : services.coreCount();
  work.stopAsked = [&] { return services.stopAsked() || outputLost.load(); };
  work.onTick = [&] {
    services.serviceSignals();
    report.tick(bytesRead.load(std::memory_order_relaxed));
  };
  work.startThread = threadStarter(services);
  work.cores = services.coreCount();
  work.cpuNs = [&] { return services.processCpuNs(); };
  // A worker's own: its file services, buffers and the files it has done
  // but for their commits, which are made together (told at the latest as
  // the worker ends, before its file services go). Its file services' notes
  // are told as the worker ends too: a worker that found no file left still
  // looked at the start directory, and may be the only one that told.
  struct Worker {
    Worker(BatchServices& services, Report& report, const ThreadStarter& starter, std::size_t mostWaiting)
        : files(services.newFiles()),
          buffers(starter),
          waiting(*files, report, mostWaiting, [&services] { return services.stopAsked(); }),
          notesReport(report) {
      files->gatherCommits();
    }
    ~Worker() { tellNotes(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    void tellNotes() {
      for (const std::string& note : files->takeNotes()) notesReport.note(note);
    }
    std::unique_ptr<machine::Files> files;
    JobBuffers buffers;
    WaitingResults waiting;
    Report& notesReport;
  };
  const std::size_t mostWaiting = WaitingResults::mostFor(services.descriptorLimit(), work.jobs);
  // A block written behind on a thread of its own runs beside the cipher
  // where a processor is free for it; with a job a processor, the one
  // thread does both, which costs the fewest cycles.
  const bool writesBehind = 2 * std::min<std::size_t>(work.jobs, paths.size()) <= work.cores;
  const ThreadStarter writerStarter = writesBehind ? work.startThread : ThreadStarter();
  work.makeWorker = [&]() -> std::function<bool(std::size_t, bool)> {
    auto worker = std::make_shared<Worker>(services, report, writerStarter, mostWaiting);
    return [&, worker](std::size_t index, bool lastTry) {
      machine::Files& files = *worker->files;
      const std::string& path = paths[index];
      std::string foundLines;  // what --find-key prints for the file
      const auto attempt = [&] {
        return unlessItFails(path, [&] {
          if (findingKeys)
            return keyFindingOutcome(services, files, path, options.streamName, worker->buffers, foundLines);
          if (options.withFoundKey)
            return decryptWithFoundKey(files, services, path, settings, worker->buffers, bytesRead);
          return runFileJob(files, services, path, settings, worker->buffers, bytesRead);
        });
      };
      FileOutcome outcome = attempt();
      if (outcome.kind == FileOutcome::Kind::noDescriptor && !worker->waiting.empty()) {
        worker->waiting.flush();  // the descriptors the waiting commits held
        outcome = attempt();
      }
      worker->tellNotes();
      if (outcome.kind == FileOutcome::Kind::noDescriptor) {
        if (!lastTry) return false;
        outcome.kind = FileOutcome::Kind::failed;
      }
      if (!findingKeys) {
        worker->waiting.add(std::move(outcome), path,
                            outputPathFor(path, settings.outputExtension, settings.outputDirectory));
        return true;
      }
      const std::lock_guard lock(printing);
      found[index] = std::move(foundLines);
      for (; !outputLost && nextToPrint < found.size() && found[nextToPrint]; ++nextToPrint)
        if (!services.writeOutput(*found[nextToPrint])) {
          outputLost = true;
          report.runFailed("standard output: " + services.outputFailure() + "; the key sums found are lost");
        }
      report.fileDone(outcome);
      return true;
    };
  };
  report.tick(0);  // shown from the start: a large file done in less than a tick shows it too
  runPool(work);
  services.wipe(settings.password);
  report.finish();
  return report.exitStatus();
}

// The list of --files-from: names ended by newline (NUL with -0); empty
// names are skipped. None, with `failure` set, when it cannot be read.
std::optional<std::vector<std::string>> fileList(BatchServices& services, const Options& options,
                                                 std::string& failure) {
  std::string bytes;
  if (*options.filesFrom == "-") {
    std::vector<char> room(64 * 1024);
    for (std::ptrdiff_t count; (count = services.readInput(room)) != 0;) {
      if (count < 0) {
        failure = "standard input cannot be read";
        return std::nullopt;
      }
      bytes.append(room.data(), static_cast<std::size_t>(count));
    }
  } else if (failure = services.readWholeFile(*options.filesFrom, bytes); !failure.empty()) {
    return std::nullopt;
  }
  const char separator = options.nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find(separator, start), bytes.size());
    // A name "-" in a list is a file of that name, not standard input.
    if (end > start)
      names.push_back(bytes.compare(start, end - start, "-") == 0 ? "./-" : bytes.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// What is wrong before any file is touched, said once; empty when nothing is.
std::string beforeAnyFile(BatchServices& services, const Options& options) {
  if (!options.outputDirectory.empty())
    if (const std::string why = services.directoryFailure(options.outputDirectory); !why.empty())
      return "-o " + options.outputDirectory + ": " + why;
  if (!options.streamName.empty()) {
    const char modeLetter = commandline::modeLetterOf(directionOf(options));
    // The name alone, with a password of one digit: a refusal then is the name's.
    if (const std::string why = commandline::keySumRefusal(modeLetter, options.streamName, "0"); !why.empty())
      return "--name " + options.streamName + ": " + why;
  }
  return {};
}

int printed(BatchServices& services, const std::string& text) {
  if (services.writeOutput(text)) return everyFileDone;
  tellLine(services, "write error: " + services.outputFailure());
  return someFailed;
}

}  // namespace

int runBatch(const std::vector<std::string>& arguments, BatchServices& services, std::string_view version) {
  ParsedOptions parsed = parseOptions(arguments);
  if (!parsed.usageError.empty()) return usage(services, parsed.usageError);
  Options& options = parsed.options;
  if (options.action == Action::help) return printed(services, helpText());
  if (options.action == Action::version) return printed(services, "encrypt-batch " + std::string(version) + "\n");
  if (options.filesFrom) {
    std::string failure;
    std::optional<std::vector<std::string>> names = fileList(services, options, failure);
    if (!names && services.stopAsked()) {
      tellLine(services, "--files-from " + *options.filesFrom + ": stopped");
      return someFailed;
    }
    if (!names) return usage(services, "--files-from " + *options.filesFrom + ": " + failure);
    if (names->empty()) return usage(services, "--files-from " + *options.filesFrom + ": no file named in it");
    options.files = std::move(*names);
  }
  if (const std::string problem = beforeAnyFile(services, options); !problem.empty()) return usage(services, problem);
  std::string secret;
  if (options.action != Action::findKey && !options.withFoundKey && !options.keySum) {
    std::optional<std::string> given = password(services, options);
    if (!given) return someFailed;
    secret = std::move(*given);
  }
  const int status = options.isStream() && options.action != Action::findKey ? runStream(services, options, secret)
                                                                             : runFiles(services, options, secret);
  services.wipe(secret);
  return status;
}

}  // namespace batch
