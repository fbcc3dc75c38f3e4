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
  const auto whole = static_cast<unsigned long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string progressText(std::size_t filesDone, std::size_t fileCount, std::uint64_t bytesDone,
                         std::uint64_t byteCount, double elapsedSeconds) {
  const double rate = elapsedSeconds > 0 ? static_cast<double>(bytesDone) / elapsedSeconds : 0;
  std::string text = std::to_string(filesDone) + "/" + std::to_string(fileCount) + " files, " + megabytes(bytesDone) +
                     " of " + megabytes(byteCount) + ", " + megabytes(static_cast<std::uint64_t>(rate)) + "/s";
  if (rate > 0 && byteCount >= bytesDone)
    text += ", " + minutesAndSeconds(static_cast<double>(byteCount - bytesDone) / rate) + " left";
  return text;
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

void Report::fileDone(const FileOutcome& outcome) {
  const std::lock_guard lock(mutex_);
  ++done_;
  if (outcome.kind == FileOutcome::Kind::failed) ++failed_;
  if (outcome.kind == FileOutcome::Kind::stopped) ++stopped_;
  const bool tells = outcome.kind != FileOutcome::Kind::done || (verbose_ && !quiet_);
  if (!tells) return;
  clearBar();
  services_.writeError(outcome.report + "\n");
}

void Report::note(std::string_view line) {
  const std::lock_guard lock(mutex_);
  clearBar();
  services_.writeError(runtime::printableText(line) + "\n");
}

void Report::tick(std::uint64_t bytesDone) {
  if (!showsBar_) return;
  const std::lock_guard lock(mutex_);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  services_.writeError("\r\x1b[K" + progressText(done_, fileCount_, bytesDone, byteCount_, elapsed));
  barShown_ = true;
}

void Report::finish() {
  const std::lock_guard lock(mutex_);
  clearBar();
  if (done_ < fileCount_ || stopped_ > 0)
    services_.writeError("encrypt-batch: stopped; " + std::to_string(fileCount_ - done_ + stopped_) + " of " +
                         std::to_string(fileCount_) + " files not done\n");
}

ExitStatus Report::exitStatus() const {
  return failed_ == 0 && stopped_ == 0 && done_ == fileCount_ ? everyFileDone : someFailed;
}

}  // namespace batch
