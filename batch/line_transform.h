#pragma once
// One text through the cipher: the lines of a block source, each shifted
// and ended by CR LF, gathered into large writes to a sink. The lines are
// read by the interactive program's own rules, and a text it refuses is
// refused here, with the line and column where it fails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textfile/line_framing.h"

namespace batch {

enum class Direction : std::uint8_t { encrypt, decrypt };

class ByteSink {
 public:
  // Stores `bytes`, which lie at the start of `room`; false when they could
  // not all be stored. The sink may put another buffer as large into `room`
  // for the next bytes (while it still writes these from the old one).
  virtual bool store(std::string_view bytes, std::span<char>& room) = 0;

 protected:
  ~ByteSink() = default;
};

struct TransformResult {
  enum class Kind : std::uint8_t { done, empty, tooLong, refused, notStored } kind = Kind::done;
  std::size_t lineNumber = 0;  // the line that failed, from 1
  std::size_t column = 0;      // the refused byte's position in it, from 1
};

// `room`: the gathering buffer, at least two longest lines large.
TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, Direction direction,
                               int keySum, ByteSink& sink, std::span<char> room);

// The failure in words, "line 12, column 30: not encrypted with this key";
// empty for a done text.
std::string describe(const TransformResult& result, Direction direction);

}  // namespace batch
