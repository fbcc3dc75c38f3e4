#pragma once
// The words of what the key finder found: the lines --find-key prints for
// a file, and why a file is not decrypted with the key sum found or given.

#include <string>
#include <string_view>

#include "batch/key_finder.h"
#include "batch/key_password.h"

namespace batch {

// The key sum found (sure, with the next best, or unsure) and a password
// that gives it, then the first line decrypted with it; or what else the
// file is. Every line starts
// with the file's name and ends with a newline. A byte of the first line
// that is no printable ASCII character shows as its code page 437 glyph (as
// UTF-8 when `utf8`, else an ASCII stand-in), so no byte of the file
// reaches the terminal as a control.
std::string keyFindingReport(std::string_view fileName, const KeyFinding& finding, const KeySumOfPassword& keySumOf,
                             bool utf8);

// Why the file is not decrypted with the key sum found ("unsure of the key
// sum: 2 reads best, 34 nearly as well", "reads as plain text: not
// encrypted"); empty when the finder is sure.
std::string notFoundWords(const KeyFinding& finding);

// Why the text decrypted with `keySum` is refused: "does not read as text
// with key sum 8 (it reads best with key sum 13)".
std::string refusalWords(int keySum, const KeyCheck& checked);

}  // namespace batch
