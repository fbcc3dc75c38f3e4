#pragma once
// One text through the cipher: the lines of a block source, each shifted
// and written by the interactive program's own line writer in large blocks.
// The lines are read by its own rules, and a text it refuses is refused
// here, with the line and column where it fails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/code_page.h"
#include "textfile/line_framing.h"
#include "textfile/line_writer.h"
#include "textfile/modern_form.h"
#include "transform/direction.h"

namespace batch {

// The output goes to the sink in blocks of this many bytes.
inline constexpr std::size_t outputBlockBytes = 512 * 1024;

// Sees the lines as they are read, before they are shifted, and may hold
// the text back before any of it is stored.
class LineWatch {
 public:
  virtual void addLine(std::string_view line) = 0;
  // Asked once: before the first bytes are stored, at the latest at the
  // end of the text. False holds the text back: nothing of it is stored.
  virtual bool letsThrough() = 0;

 protected:
  ~LineWatch() = default;
};

struct TransformResult {
  // held: the watch held the text back (its words are the watch's).
  enum class Kind : std::uint8_t { done, empty, tooLong, refused, notStored, notCodePage, held };
  TransformResult() = default;
  TransformResult(Kind resultKind, std::size_t failedLineNumber = 0, std::size_t refusedColumn = 0,
                  bool keptLineFeeds = false, textfile::NoteRefusal refusedNote = {})
      : kind(resultKind),
        lineNumber(failedLineNumber),
        column(refusedColumn),
        lineFeedsKept(keptLineFeeds),
        note(refusedNote) {}

  Kind kind = Kind::done;
  std::size_t lineNumber = 0;  // the line that failed, from 1
  std::size_t column = 0;      // the refused byte's position in it, from 1
  bool lineFeedsKept = false;  // encrypting: a line holds an LF (one that ends no line)
  textfile::NoteRefusal note;  // notCodePage: where the UTF-8 note was refused
};

// `room`: the line writer's, grown as it needs. `modernForm`: none for the
// exact bytes; else the text is in its modern form through it, UTF-8 with
// LF line ends: the encrypted note's (an LF or CR LF ends a line) or the
// decrypted text's. `watch`, when given, sees the lines until it is asked.
TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, transform::Direction direction,
                               int keySum, textfile::ByteSink& sink, std::vector<char>& room,
                               machine::CodePageConversion* modernForm = nullptr, LineWatch* watch = nullptr);

// The failure in the words both programs use, "line 12, column 30: a
// character this key cannot decrypt (wrong password?)"; empty for a done
// text and for one the watch held back.
std::string describe(const TransformResult& result, transform::Direction direction);

}  // namespace batch
