#pragma once
// The files a worker has done but for their commits, which its file
// services gather (machine::Files::gatherCommits): each is told, done or
// failed, only once its commit is made, so that a line saying a file is
// done is never ahead of the disk. The commits are made when as many wait
// as the worker's share of the descriptors allows, before a job that found
// no descriptor tries again, and when the worker ends; at a stop request
// they are dropped instead (a sync may take long), each file stopped, its
// earlier result as it was.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/file_job.h"
#include "batch/report.h"
#include "machine/files.h"

namespace batch {

class WaitingResults {
 public:
  // At most `most` commits wait at once.
  WaitingResults(machine::Files& files, Report& report, std::size_t most, std::function<bool()> stopAsked)
      : files_(files), report_(report), most_(most), stopAsked_(std::move(stopAsked)) {}
  // How many commits may wait in each of `jobs` workers with `descriptors`
  // for the process: a waiting commit holds two, a job at work a few more.
  static std::size_t mostFor(std::size_t descriptors, unsigned jobs);
  ~WaitingResults();
  WaitingResults(const WaitingResults&) = delete;
  WaitingResults& operator=(const WaitingResults&) = delete;

  // Tells `outcome` at once, or keeps it while its commit waits; the
  // paths of the input and of its result make the line of its failure.
  void add(FileOutcome outcome, const std::string& input, const std::string& output);
  // Makes every waiting commit and tells its file.
  void flush();
  bool empty() const { return waiting_.empty(); }

 private:
  machine::Files& files_;
  Report& report_;
  std::size_t most_;
  std::function<bool()> stopAsked_;
  struct Waiting {
    FileOutcome outcome;
    std::string input;
    std::string output;
  };
  std::vector<Waiting> waiting_;
};

}  // namespace batch
