#pragma once
// The framed help text: 23 lines of 68 bytes of code page 437.

#include <array>
#include <cstddef>
#include <string_view>

namespace control {

inline constexpr std::size_t helpLineCount = 23;
inline constexpr std::size_t helpLineBytes = 68;

extern const std::array<std::string_view, helpLineCount> helpText;

}  // namespace control
