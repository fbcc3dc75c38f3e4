#pragma once
// Writing a whole buffer to a descriptor that may be non-blocking.

#include <string_view>

namespace machine::host {

// Writes every byte, waiting for room when the descriptor is full and
// retrying after signals. False when the descriptor refuses (closed, hung up).
bool writeAll(int fd, std::string_view bytes);

}  // namespace machine::host
