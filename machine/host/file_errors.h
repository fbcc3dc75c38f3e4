#pragma once
// A host error number as the DOS file services report it.

#include "machine/files.h"

namespace machine::host {

// `lastComponent`: the error concerns the file itself (ENOENT is "file not
// found"), not a directory on the way to it ("path not found").
FileError fileErrorFromErrno(int error, bool lastComponent);

}  // namespace machine::host
