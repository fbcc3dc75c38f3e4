#pragma once
// Which way a run takes a text through the line cipher, in both programs.

#include <cstdint>

namespace transform {

enum class Direction : std::uint8_t { encrypt, decrypt };

}  // namespace transform
