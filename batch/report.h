#pragma once
// What a batch tells: a line on standard error for every file that failed,
// a line for every file done with -v, a progress bar on standard error when
// it is a terminal (not with -q), and the exit status.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "batch/batch_services.h"
#include "batch/file_job.h"

namespace batch {

enum ExitStatus : int { everyFileDone = 0, someFailed = 1, usageError = 2 };

// The progress bar's text: files, bytes, rate and time left.
std::string progressText(std::size_t filesDone, std::size_t fileCount, std::uint64_t bytesDone,
                         std::uint64_t byteCount, double elapsedSeconds);

class Report {
 public:
  Report(BatchServices& services, bool verbose, bool quiet, std::size_t fileCount, std::uint64_t byteCount);

  // From any worker.
  void fileDone(const FileOutcome& outcome);
  // From any worker: a line the file services left for the user (Files::takeNotes), -q or not.
  void note(std::string_view line);
  // From the waiting thread.
  void tick(std::uint64_t bytesDone);
  // The bar cleared and, after a stop, the files left undone told.
  void finish();

  ExitStatus exitStatus() const;

 private:
  void clearBar();  // with the lock held

  BatchServices& services_;
  bool verbose_;
  bool quiet_;
  bool showsBar_;
  std::size_t fileCount_;
  std::uint64_t byteCount_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::size_t stopped_ = 0;
  bool barShown_ = false;
};

}  // namespace batch
