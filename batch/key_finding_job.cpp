#include "batch/key_finding_job.h"

#include "batch/job_source.h"
#include "batch/key_finding_report.h"
#include "batch/output_name.h"
#include "commandline/command_line.h"
#include "runtime/printable_text.h"
#include "textfile/file_failures.h"

namespace batch {

using transform::Direction;

namespace {

FileOutcome notFound(const std::string& path, const KeyFinding& finding) {
  const auto kind = finding.verdict == KeyFinding::Verdict::unsure ? FileOutcome::Kind::unsure
                                                                   : FileOutcome::Kind::failed;
  return {kind, path + ": " + notFoundWords(finding), {}};
}

}  // namespace

FileFinding findKeyOf(BatchServices& services, machine::Files& files, const std::string& path, JobBuffers& buffers) {
  const auto failed = [&](const std::string& why) { return FileFinding{std::nullopt, fileFailed(path, why)}; };
  machine::FileHandle handle = -1;
  if (path != "-") {
    const machine::OpenResult opened = files.openForRead(path);
    if (opened.error == machine::FileError::tooManyOpenFiles)
      return {std::nullopt,
              {FileOutcome::Kind::noDescriptor, path + ": " + textfile::fileErrorReason(files, opened.error), {}}};
    if (opened.error != machine::FileError::none) return failed(entryFailure(services, files, path, opened.error));
    handle = opened.handle;
  }
  JobSource source(services, path == "-" ? nullptr : &files, handle);
  KeyFinder finder;
  std::optional<FileFinding> failure;
  try {
    textfile::LineFraming lines(source, buffers.block, true);
    std::string_view line;
    std::size_t lineNumber = 0;
    for (textfile::LineFraming::Outcome outcome;
         !failure && !finder.sampleFull() && (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
      ++lineNumber;
      if (outcome == textfile::LineFraming::Outcome::tooLong)
        failure = failed(describe({TransformResult::Kind::tooLong, lineNumber, 0}, Direction::decrypt));
      else
        finder.addLine(line);
    }
    if (!failure && lineNumber == 0) failure = failed(describe({TransformResult::Kind::empty}, Direction::decrypt));
  } catch (const JobStopped&) {
    failure = FileFinding{std::nullopt, {FileOutcome::Kind::stopped, path + ": stopped", {}}};
  } catch (const JobReadFailed& read) {
    failure = failed(path == "-" ? "standard input cannot be read" : textfile::fileErrorReason(files, read.error));
  }
  if (handle >= 0) files.close(handle);
  if (failure) return *failure;
  return {finder.finding(), {}};
}

FileOutcome keyFindingOutcome(BatchServices& services, machine::Files& files, const std::string& path,
                              const std::string& streamName, JobBuffers& buffers, std::string& report) {
  const FileFinding found = findKeyOf(services, files, path, buffers);
  report.clear();
  if (!found.finding) return found.failure;
  const std::string name(path == "-" && !streamName.empty() ? streamName : fileNameOf(path));
  const KeySumOfPassword keySumOf = [&](const std::string& password) {
    return commandline::keySumOfCommand('C', name, password);
  };
  report = keyFindingReport(runtime::printableText(path), *found.finding, keySumOf, services.utf8Locale());
  if (!found.finding->sure()) return notFound(path, *found.finding);
  return {FileOutcome::Kind::done, path + ": all 37 key sums tried", {}};
}

FileOutcome decryptWithFoundKey(machine::Files& files, BatchServices& services, const std::string& path,
                                const JobSettings& settings, JobBuffers& buffers,
                                std::atomic<std::uint64_t>& bytesRead) {
  const FileFinding found = findKeyOf(services, files, path, buffers);
  if (!found.finding) return found.failure;
  if (!found.finding->sure()) return notFound(path, *found.finding);
  JobSettings withKey = settings;
  withKey.keySum = found.finding->keySum;
  withKey.checkText = false;  // the finder has just read the same lines
  FileOutcome outcome = runFileJob(files, services, path, withKey, buffers, bytesRead);
  if (outcome.kind == FileOutcome::Kind::done || outcome.kind == FileOutcome::Kind::waits)
    outcome.report += " with key sum " + std::to_string(*withKey.keySum);
  return outcome;
}

}  // namespace batch
