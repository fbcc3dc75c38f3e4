#pragma once
// One file of a batch: read, shifted line by line, and written to a pending
// file that becomes the output only once every line is in it. A file that
// fails or is stopped leaves no output, and an earlier output stays as it was.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_services.h"
#include "batch/line_transform.h"
#include "batch/side_thread.h"
#include "machine/files.h"

namespace batch {

// A job's input is read in blocks of this many bytes: a file in the page
// cache is read at memory speed, and a stop request is seen between two of
// them, well within a tenth of a second.
inline constexpr std::size_t jobBlockBytes = 512 * 1024;

struct JobSettings {
  transform::Direction direction = transform::Direction::decrypt;
  std::string outputExtension;  // upper case, without the dot
  std::string outputDirectory;  // empty: beside the input
  bool force = false;
  bool noClobber = false;     // a result that exists is left as it is
  std::optional<int> keySum;  // given itself; else from the password and the file's name
  std::string password;
  bool utf8 = false;       // the text in its modern form: UTF-8 with LF line ends
  bool checkText = false;  // a decryption that does not read as text with its key sum is not written
};

// Why a file cannot be taken in its modern form.
extern const char* const noCodePageWords;

struct FileOutcome {
  // left: its result existed and was left as it was (-n); unsure: the
  // key finder could not tell its key; noDescriptor: not begun for want of
  // a descriptor, which the other jobs hold (job_pool.h), a failure where
  // no other job runs; waits: done but for its commit, which waits to be
  // made with others (waiting_results.h).
  enum class Kind : std::uint8_t { done, left, failed, unsure, stopped, noDescriptor, waits } kind = Kind::done;
  // "MEMOS.ZEC: line 12, column 30: why", or what was done; unescaped.
  std::string report;
  // Where the result is not what the user may think (the file is still
  // done as the interactive program would do it); unescaped.
  std::vector<std::string> warnings;
};

// `path` failed for `why`.
FileOutcome fileFailed(const std::string& path, const std::string& why);
// What stands under `path` when it is no regular file, or the file error's words.
std::string entryFailure(BatchServices& services, machine::Files& files, const std::string& path,
                         machine::FileError error);

// The buffers and the side thread of one worker, reused from file to file.
struct JobBuffers {
  std::vector<char> block;
  std::vector<char> room;
  // Take turns with `room`: one gathers, the others are written behind.
  std::array<std::vector<char>, SideThread::depth> spareRooms;
  SideThread writer;
  explicit JobBuffers(ThreadStarter starter);
};

// The warnings of an encryption that is done as the interactive program
// does it, yet not as the user may think: `outputName` no name the old
// machine can hold, a key sum after `keyName` that no password changes
// (none with -k: empty), lines ending in LF alone. Each begins with `subject`.
std::vector<std::string> encryptionWarnings(const std::string& subject, const std::string& outputName,
                                            const std::string& keyName, bool lineFeedsKept);

FileOutcome runFileJob(machine::Files& files, BatchServices& services, const std::string& inputPath,
                       const JobSettings& settings, JobBuffers& buffers, std::atomic<std::uint64_t>& bytesRead);

}  // namespace batch
