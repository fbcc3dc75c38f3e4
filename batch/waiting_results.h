#pragma once
// The files a worker has done but for their commits, which its file
// services gather (machine::Files::gatherCommits): each is told, done or
// failed, only once its commit is made, so that a line saying a file is
// done is never ahead of the disk. The commits are made when as many wait
// as the worker's share of the descriptors allows, before a job that found
// no descriptor tries again, and when the worker ends.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "batch/file_job.h"
#include "batch/report.h"
#include "machine/files.h"

namespace batch {

class WaitingResults {
 public:
  // At most `most` commits wait at once.
  WaitingResults(machine::Files& files, Report& report, std::size_t most)
      : files_(files), report_(report), most_(most) {}
  // How many commits may wait in each of `jobs` workers with `descriptors`
  // for the process: a waiting commit holds two, a job at work a few more.
  static std::size_t mostFor(std::size_t descriptors, unsigned jobs);
  ~WaitingResults() { flush(); }
  WaitingResults(const WaitingResults&) = delete;
  WaitingResults& operator=(const WaitingResults&) = delete;

  // Tells `outcome` at once, or keeps it while its commit waits; should the
  // commit fail, the line is `failedAs` (the input's path and the result's:
  // "A.ZEC: out/A.ZDC") and its reason.
  void add(FileOutcome outcome, std::string failedAs);
  // Makes every waiting commit and tells its file.
  void flush();
  bool empty() const { return waiting_.empty(); }

 private:
  machine::Files& files_;
  Report& report_;
  std::size_t most_;
  std::vector<std::pair<FileOutcome, std::string>> waiting_;
};

}  // namespace batch
