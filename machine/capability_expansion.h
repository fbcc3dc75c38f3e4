#pragma once
// The parameter language of terminal capabilities (%p1 pushes the first
// parameter, %d prints a number, %? %t %e %; choose, and so on), expanded
// for the numbers the program passes: cursor positions and colours.
//
// The expansion is strict, as the capabilities come from a file outside the
// program: one that asks for a string (%s, %l), takes a value off an empty
// stack, uses an unknown operator, divides by zero, prints a number wider
// than 64 digits or grows beyond a sane size does not expand at all, and its
// caller falls back to sequences it knows.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace machine {

// No sequence the program sends is longer; a capability expanding to more is refused.
inline constexpr std::size_t maxExpandedBytes = 128;

// The capability with `parameters` (up to nine, the rest 0) put in; nothing when it does not expand.
std::optional<std::string> expandCapability(std::string_view capability, std::span<const int> parameters = {});

}  // namespace machine
