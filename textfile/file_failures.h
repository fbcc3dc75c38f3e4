#pragma once
// Which failure a file service's error becomes, by the step that met it.

#include <cstdint>
#include <string>

#include "machine/files.h"
#include "runtime/failure.h"

namespace textfile {

enum class FileStep : std::uint8_t {
  openingForReading,
  openingForWriting,  // the existing file
  creating,
  reopening,     // the file just created, opened again for writing
  transferring,  // reading, writing, cutting or closing an open file
};

runtime::FailureKind failureFor(machine::FileError error, FileStep step);

// Why a file service failed with `error`, as the failure's cause says it:
// the system's own words where it has them, else the program's.
std::string fileErrorReason(machine::Files& files, machine::FileError error);

// Raises the failure `error` becomes at `step`, with that reason.
[[noreturn]] void raiseFileFailure(machine::Files& files, machine::FileError error, FileStep step);

}  // namespace textfile
