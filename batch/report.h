#pragma once
// What a batch tells on standard error, every line beginning with
// "encrypt-batch: " and every byte outside printable ASCII (in a name, say)
// shown as \xHH: a line for every file that failed, its warnings (not with
// -q), a line for every file done with -v, a progress bar when standard
// error is a terminal (not with -q), one summary line at the end; and the
// exit status.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "batch/batch_services.h"
#include "batch/file_job.h"

namespace batch {

enum ExitStatus : int { everyFileDone = 0, someFailed = 1, usageError = 2 };

// The progress bar's text: files, bytes, rate and time left.
std::string progressText(std::size_t filesDone, std::size_t fileCount, std::uint64_t bytesDone, std::uint64_t byteCount,
                         double elapsedSeconds);

// One line of the program on standard error: "encrypt-batch: " and `text`, escaped.
void tellLine(BatchServices& services, std::string_view text);

class Report {
 public:
  Report(BatchServices& services, bool verbose, bool quiet, std::size_t fileCount, std::uint64_t byteCount);

  // From any worker.
  void fileDone(const FileOutcome& outcome);
  // From any worker: a line the file services left for the user (Files::takeNotes), -q or not.
  void note(std::string_view line);
  // A failure that belongs to no file (standard output lost, say): told, and the run fails.
  void runFailed(std::string_view text);
  // From the waiting thread.
  void tick(std::uint64_t bytesDone);
  // The bar cleared and the summary told: done, left, failed, unsure, and
  // after a stop the files not done.
  void finish();

  ExitStatus exitStatus() const;

 private:
  void clearBar();                   // with the lock held
  void tell(std::string_view text);  // with the lock held

  BatchServices& services_;
  bool verbose_;
  bool quiet_;
  bool showsBar_;
  std::size_t fileCount_;
  std::uint64_t byteCount_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::size_t through_ = 0;  // files whatever their outcome
  std::size_t done_ = 0;
  std::size_t left_ = 0;
  std::size_t failed_ = 0;
  std::size_t unsure_ = 0;
  std::size_t stopped_ = 0;
  bool runFailed_ = false;
  bool barShown_ = false;
  std::set<std::string, std::less<>> noted_;  // the notes told so far
};

}  // namespace batch
