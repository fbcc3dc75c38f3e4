#pragma once
// The blocks of a job's input: a file through the worker's file services, or
// standard input. A stop request is seen before every block, so that a job
// ends within one block of it. Each block is read on the worker's own
// thread into the framing's buffer, where it is worked on at once while it
// is still in the processor's cache.

#include <atomic>
#include <cstdint>

#include "batch/batch_services.h"
#include "machine/files.h"
#include "textfile/line_framing.h"

namespace batch {

struct JobStopped {};
struct JobReadFailed {
  machine::FileError error;  // ioError for standard input
};

class JobSource final : public textfile::BlockSource {
 public:
  // `files` null: standard input. Every block read is added to `bytesRead`.
  JobSource(BatchServices& services, machine::Files* files, machine::FileHandle handle,
            std::atomic<std::uint64_t>* bytesRead = nullptr)
      : services_(services), files_(files), handle_(handle), bytesRead_(bytesRead) {}
  JobSource(const JobSource&) = delete;
  JobSource& operator=(const JobSource&) = delete;

  // Raises JobStopped or JobReadFailed.
  std::span<const char> readBlock(std::span<char> room) override;

 private:
  BatchServices& services_;
  machine::Files* files_;
  machine::FileHandle handle_;
  std::atomic<std::uint64_t>* bytesRead_;
};

}  // namespace batch
