#pragma once
// A password for a key sum: what to type after a file's name so that the
// interactive program uses that key sum for it.

#include <functional>
#include <optional>
#include <string>

namespace batch {

// The key sum the interactive program takes from `password` typed after the
// file's name (`encrypt C NAME.ZEC PASSWORD`); none when it refuses that command.
using KeySumOfPassword = std::function<std::optional<int>(const std::string& password)>;

// A digit for every password character that counts, zero-padded from the
// left: "0008" for key sum 8, "008" after a three-letter extension, whose
// blank counts as the first of the four characters. It is checked through
// `keySumOf`. None when no typed password gives `keySum` after that name (key
// sums 28 to 36 after a three-letter extension); then only the key sum
// itself can be given.
std::optional<std::string> passwordForKeySum(int keySum, const KeySumOfPassword& keySumOf);

}  // namespace batch
