#pragma once
// One text through the cipher: the lines of a block source, each shifted
// and written by the interactive program's own line writer in large blocks.
// The lines are read by its own rules, and a text it refuses is refused
// here, with the line and column where it fails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "textfile/line_framing.h"
#include "textfile/line_writer.h"

namespace batch {

enum class Direction : std::uint8_t { encrypt, decrypt };

// The output goes to the sink in blocks of this many bytes.
inline constexpr std::size_t outputBlockBytes = 512 * 1024;

struct TransformResult {
  enum class Kind : std::uint8_t { done, empty, tooLong, refused, notStored } kind = Kind::done;
  std::size_t lineNumber = 0;  // the line that failed, from 1
  std::size_t column = 0;      // the refused byte's position in it, from 1
  bool lineFeedsKept = false;  // encrypting: a line holds an LF (one that ends no line)
};

// `room`: the line writer's, grown as it needs.
TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, Direction direction,
                               int keySum, textfile::ByteSink& sink, std::vector<char>& room);

// The failure in the words both programs use, "line 12, column 30: a
// character this key cannot decrypt (wrong password?)"; empty for a done text.
std::string describe(const TransformResult& result, Direction direction);

}  // namespace batch
