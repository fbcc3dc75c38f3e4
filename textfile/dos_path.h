#pragma once
// Turning the name a caller gives into the full DOS path of a file, or into
// one of the platform's device words, by the rules DOS names follow.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/files.h"

namespace textfile {

enum class DeviceWord : std::uint8_t { none, kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct NormalisedName {
  DeviceWord device = DeviceWord::none;
  std::string fullPath;  // for a disk file: "C:\DIR\NAME.EXT", upper case, at most 129 bytes
};

constexpr std::size_t maxFullPathBytes = 129;

// Raises "Bad file name or number" for an empty name, "Bad file name" for a
// name DOS refuses, and "Device unavailable" when the current directory of
// the drive cannot be had.
NormalisedName normalisePath(std::string_view name, machine::Files& files);

}  // namespace textfile
