#include "batch/report.h"

#include <cstdio>

#include "runtime/printable_text.h"

namespace batch {

namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string minutesAndSeconds(double seconds) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): a duration is never negative; its half second rounds up
  const auto whole = static_cast<unsigned long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string progressText(std::size_t filesDone, std::size_t fileCount, std::uint64_t bytesDone, std::uint64_t byteCount,
                         double elapsedSeconds) {
  const double rate = elapsedSeconds > 0 ? static_cast<double>(bytesDone) / elapsedSeconds : 0;
  std::string text = std::to_string(filesDone) + "/" + std::to_string(fileCount) + " files, " + megabytes(bytesDone) +
                     " of " + megabytes(byteCount) + ", " + megabytes(static_cast<std::uint64_t>(rate)) + "/s";
  if (rate > 0 && byteCount >= bytesDone)
    text += ", " + minutesAndSeconds(static_cast<double>(byteCount - bytesDone) / rate) + " left";
  return text;
}

void tellLine(BatchServices& services, std::string_view text) {
  services.writeError("encrypt-batch: " + runtime::printableText(text) + "\n");
}

Report::Report(BatchServices& services, bool verbose, bool quiet, std::size_t fileCount, std::uint64_t byteCount)
    : services_(services),
      verbose_(verbose),
      quiet_(quiet),
      showsBar_(!quiet && services.errorIsTerminal()),
      fileCount_(fileCount),
      byteCount_(byteCount) {}

void Report::clearBar() {
  if (!barShown_) return;
  services_.writeError("\r\x1b[K");
  barShown_ = false;
}

void Report::tell(std::string_view text) {
  clearBar();
  tellLine(services_, text);
}

void Report::fileDone(const FileOutcome& outcome) {
  using Kind = FileOutcome::Kind;
  const std::lock_guard lock(mutex_);
  ++through_;
  switch (outcome.kind) {
    case Kind::done:
    case Kind::waits: ++done_; break;
    case Kind::left: ++left_; break;
    case Kind::failed:
    case Kind::noDescriptor: ++failed_; break;
    case Kind::unsure: ++unsure_; break;
    case Kind::stopped: ++stopped_; break;
  }
  if (!quiet_)
    for (const std::string& warning : outcome.warnings) tell(warning);
  const bool tells = (outcome.kind != Kind::done && outcome.kind != Kind::left) || (verbose_ && !quiet_);
  if (tells) tell(outcome.report);
}

void Report::note(std::string_view line) {
  const std::lock_guard lock(mutex_);
  // Each worker's file services meet what a directory holds: it is told once.
  if (noted_.emplace(line).second) tell(line);
}

void Report::runFailed(std::string_view text) {
  const std::lock_guard lock(mutex_);
  runFailed_ = true;
  tell(text);
}

void Report::tick(std::uint64_t bytesDone) {
  if (!showsBar_) return;
  const std::lock_guard lock(mutex_);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  services_.writeError("\r\x1b[Kencrypt-batch: " + progressText(through_, fileCount_, bytesDone, byteCount_, elapsed));
  barShown_ = true;
}

void Report::finish() {
  const std::lock_guard lock(mutex_);
  clearBar();
  const std::size_t notDone = fileCount_ - through_ + stopped_;
  if (quiet_ && notDone == 0) return;
  std::string summary = std::to_string(done_) + " done, " + std::to_string(left_) + " left, " +
                        std::to_string(failed_) + " failed, " + std::to_string(unsure_) + " unsure";
  if (notDone > 0)
    summary += "; stopped: " + std::to_string(notDone) + " of " + std::to_string(fileCount_) + " files not done";
  tell(summary);
}

ExitStatus Report::exitStatus() const {
  const bool allThrough = failed_ == 0 && unsure_ == 0 && stopped_ == 0 && through_ == fileCount_;
  return allThrough && !runFailed_ ? everyFileDone : someFailed;
}

}  // namespace batch
