#pragma once
// A host error number as the DOS file services report it.

#include <string>

#include "machine/files.h"

namespace machine::host {

// `lastComponent`: the error concerns the file itself (ENOENT is "file not
// found"), not a directory on the way to it ("path not found").
// The error number is kept, for errorText.
FileError fileErrorFromErrno(int error, bool lastComponent);

// The system's words for the error number last taken for `error`; empty
// when the last one taken was for another error, or forgotten since.
std::string errorTextFor(FileError error);
// An entry that is no regular file (a directory, a device, a FIFO, a
// socket), refused as access denied, with words of its own.
FileError notARegularFile();
// The unfinished commit of a file in the directory could not be put back
// (the errno `error`): nothing there is opened, told as that cause.
FileError unfinishedRestore(int error);
void forgetErrorNumber();

}  // namespace machine::host
