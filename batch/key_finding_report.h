#pragma once
// What --find-key prints for one file.

#include <string>
#include <string_view>

#include "batch/key_finder.h"
#include "batch/key_password.h"

namespace batch {

// The best key sum, its score against the runner-up and a password that
// gives it, then the first line decrypted with it; or that no key decrypts
// the file. Every line starts with the file's name and ends with a newline.
// A byte of the first line that is no printable ASCII character shows as its
// code page 437 glyph (as UTF-8 when `utf8`, else an ASCII stand-in), so no
// byte of the file reaches the terminal as a control.
std::string keyFindingReport(std::string_view fileName, const KeyFinding& finding, const KeySumOfPassword& keySumOf,
                             bool utf8);

}  // namespace batch
