#pragma once
// The blocks of a job's input: a file through the worker's file services, or
// standard input. A stop request is seen before every block, so that a job
// ends within one block of it. With a side thread, a file that fills a whole
// block is read one block ahead while the block before is worked on: the
// framing's buffer and the worker's spare one take turns.

#include <atomic>
#include <cstdint>
#include <vector>

#include "batch/batch_services.h"
#include "batch/side_thread.h"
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
  // Nothing is read from the handle once the source is gone.
  ~JobSource();
  JobSource(const JobSource&) = delete;
  JobSource& operator=(const JobSource&) = delete;

  // Reads ahead on `reader` into `ahead`, both the worker's.
  void readAheadOn(SideThread& reader, std::vector<char>& ahead) {
    reader_ = &reader;
    ahead_ = &ahead;
  }

  // Raises JobStopped or JobReadFailed.
  std::span<const char> readBlock(std::span<char> room) override;

 private:
  // One block read at once: its bytes, or a failure.
  machine::TransferResult readNow(std::span<char> room);

  BatchServices& services_;
  machine::Files* files_;
  machine::FileHandle handle_;
  std::atomic<std::uint64_t>* bytesRead_;
  SideThread* reader_ = nullptr;
  std::vector<char>* ahead_ = nullptr;
  bool aheadInFlight_ = false;
  std::span<char> aheadTarget_;  // where the block in flight goes
  machine::TransferResult aheadResult_;
};

}  // namespace batch
