/*
 * Holds outcomes back until flush() has made their commits, then reports each as done or failed.
 * add() reports at once an outcome that does not wait, and flushes when the limit is reached. The
 * destructor flushes too or, at a stop, drops the commits.
 */
#include "batch/waiting_results.h"

#include <algorithm>

#include "textfile/file_failures.h"

namespace batch {

std::size_t WaitingResults::mostFor(std::size_t descriptors, unsigned jobs) {
  constexpr std::size_t forTheProcess = 32;  // the standard streams, the signals' pipe, the watcher
  constexpr std::size_t forAJob = 8;         // its input, the earlier output, the pending file, directories
  constexpr std::size_t perCommit = 2;       // the pending file and its directory
  constexpr std::size_t mostAtOnce = 1024;   // beyond it a sync is shared by enough files
  const std::size_t share = descriptors > forTheProcess ? (descriptors - forTheProcess) / std::max(jobs, 1u) : 0;
  // With 256 descriptors and 4 jobs the share is 56, so (56 - 8) / 2 = 24 commits may wait; a
  // share of 8 or less still gives 1.
  return std::clamp<std::size_t>(share > forAJob ? (share - forAJob) / perCommit : 0, 1, mostAtOnce);
}

WaitingResults::~WaitingResults() {
  if (waiting_.empty() || !stopAsked_()) {
    flush();
    return;
  }
  files_.dropCommits();
  for (const Waiting& file : waiting_) report_.fileDone({FileOutcome::Kind::stopped, file.input + ": stopped", {}});
}

void WaitingResults::add(FileOutcome outcome, const std::string& input, const std::string& output) {
  if (outcome.kind != FileOutcome::Kind::waits) {
    report_.fileDone(outcome);
    return;
  }
  waiting_.push_back({std::move(outcome), input, output});
  if (waiting_.size() >= most_) flush();
}

void WaitingResults::flush() {
  if (waiting_.empty()) return;
  const std::vector<machine::FileError> errors = files_.flushCommits();
  for (std::size_t index = 0; index < waiting_.size(); ++index) {
    Waiting& file = waiting_[index];
    // Errors are matched to files by position; a file without an entry counts as failed, never as
    // done.
    const machine::FileError error = index < errors.size() ? errors[index] : machine::FileError::accessDenied;
    if (error == machine::FileError::none) {
      file.outcome.kind = FileOutcome::Kind::done;
      report_.fileDone(file.outcome);
    } else {
      report_.fileDone(fileFailed(file.input, file.output + ": " + textfile::fileErrorReason(files_, error)));
    }
  }
  waiting_.clear();
}

}  // namespace batch
