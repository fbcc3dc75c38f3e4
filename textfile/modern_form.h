#pragma once
// A text in its modern form: UTF-8 with lines ended by LF, where the PC's
// has code page 437 and CR LF. A decrypted line goes out as UTF-8; a UTF-8
// note comes in as the PC's text, and a character code page 437 lacks is
// refused with its line and column, never changed.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "machine/code_page.h"
#include "textfile/line_framing.h"

namespace textfile {

// Where a note cannot become the PC's text.
struct NoteRefusal {
  std::size_t lineNumber = 0;  // from 1
  std::size_t column = 0;      // in characters, from 1
  char32_t character = 0;      // the character code page 437 lacks
  int strayByte = -1;          // or the byte that begins no UTF-8 character
};

// "line 3, column 7: '€' (U+20AC) is not in code page 437", or
// "line 3, column 7: byte 0xE9 is not UTF-8". A character that would not
// show as itself (a control or format character) is named by its code alone.
std::string describe(const NoteRefusal& refusal);

// A UTF-8 note read from `note` as the PC's text: code page 437, every line
// ended by CR LF. An LF ends a line, and so does a CR LF; the framing then
// reads the lines as it reads any text. At a character code page 437 lacks
// the text ends there: refusal() says where, and the reader drops the text.
class NoteAsCodePage final : public BlockSource {
 public:
  NoteAsCodePage(BlockSource& note, machine::CodePageConversion& codePage);

  std::span<const char> readBlock(std::span<char> room) override;
  // Set once the note has been refused.
  const NoteRefusal* refusal() const { return refused_ ? &refusal_ : nullptr; }

 private:
  // The whole lines of pending_ into out_, and at the end the rest too.
  void convertLines(bool atEnd);
  // Bytes of the current line into out_; false when refused.
  bool convertPiece(std::string_view piece);

  BlockSource& note_;
  machine::CodePageConversion& codePage_;
  std::string pending_;  // note bytes not yet converted: the start of a line
  std::string out_;
  std::size_t lineNumber_ = 0;   // lines converted so far
  std::size_t lineColumns_ = 0;  // characters of the current line converted so far
  bool ended_ = false;
  bool refused_ = false;
  NoteRefusal refusal_;
};

}  // namespace textfile
