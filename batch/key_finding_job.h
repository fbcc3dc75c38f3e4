#pragma once
// One file and the key finder: its sample read into the finder, then the
// report --find-key prints, or (-d --find-key) the file decrypted with the
// key sum found where the finder is sure.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "batch/batch_services.h"
#include "batch/file_job.h"
#include "batch/key_finder.h"
#include "machine/files.h"

namespace batch {

struct FileFinding {
  std::optional<KeyFinding> finding;  // none when the file could not be read
  FileOutcome failure;                // why not
};

// The finding for the file `path` ("-": standard input).
FileFinding findKeyOf(BatchServices& services, machine::Files& files, const std::string& path, JobBuffers& buffers);

// --find-key: done when the finder is sure (or the key sum makes no
// difference), else unsure or failed with the reason; the lines it prints
// are in `report` either way, empty when the file could not be read.
// Standard input's password is told as after `streamName`.
FileOutcome keyFindingOutcome(BatchServices& services, machine::Files& files, const std::string& path,
                              const std::string& streamName, JobBuffers& buffers, std::string& report);

// -d --find-key: the file decrypted with the key sum found, as runFileJob
// does with a key sum given; left undone, with the reason, where the finder
// is not sure.
FileOutcome decryptWithFoundKey(machine::Files& files, BatchServices& services, const std::string& path,
                                const JobSettings& settings, JobBuffers& buffers,
                                std::atomic<std::uint64_t>& bytesRead);

}  // namespace batch
