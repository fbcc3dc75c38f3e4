#pragma once
// The line rules of a text file, for every reader of one: CR LF or a lone CR
// ends a line, a lone LF stays inside it (and so does a CR right after such
// an LF), NUL bytes are dropped, the first byte 26 (Ctrl+Z) ends the input,
// and a line holds at most maxLineBytes. The input comes a block at a time
// into a buffer the reader owns, of any size; each block is scanned in the
// widest vector unit for the bytes that matter.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "runtime/vector_unit.h"

namespace textfile {

// One less than the longest byte string.
constexpr std::size_t maxLineBytes = 32766;

// Where the blocks come from.
class BlockSource {
 public:
  // The next bytes of the input, none at its end: at the start of `room`,
  // or in a buffer of the source's own that holds them until the next call.
  // Raises what the reader raises for a failed read.
  virtual std::span<const char> readBlock(std::span<char> room) = 0;

 protected:
  ~BlockSource() = default;
};

class LineFraming {
 public:
  enum class Outcome { line, end, tooLong };

  // Lines from `source`, read into `block` (or blocks of the source's own);
  // both must outlive the framing.
  // `endMarkEnds` false: byte 26 is a line byte like any other (a device).
  LineFraming(BlockSource& source, std::span<char> block, bool endMarkEnds);
  LineFraming(const LineFraming&) = delete;
  LineFraming& operator=(const LineFraming&) = delete;

  // The next line into `line`: a view of the block when it lies whole in it,
  // else of a copy; either holds until the next call. `end` when nothing is
  // left to read; `tooLong` for a line longer than maxLineBytes, with exactly
  // maxLineBytes of it consumed and the rest unread.
  Outcome readLine(std::string_view& line);
  // The lines that lie whole in the block from here on, each ended by CR LF
  // and holding no LF, NUL or end mark, within maxLineBytes: their bytes,
  // CR LF and all, as readLine would give them one by one, at most
  // `mostBytes` of them, and their count in `lineCount`. Empty where the
  // next line is readLine's (always a block's first). The view holds until
  // the next call of either.
  std::string_view readLineRun(std::size_t mostBytes, std::size_t& lineCount);
  // Whether nothing is left to read (reading the next block if needed).
  bool atEnd();

 private:
  // The index of the first byte from `from` on that ends a plain run of line
  // bytes in the block, or the block's count.
  std::size_t scanToStop(std::size_t from) const;
  // The line when it lies whole in the block, ended by CR (and the byte after
  // the CR is in the block too) and within maxLineBytes; false otherwise,
  // with nothing consumed.
  bool lineInBlock(std::string_view& line);
  // The line into line_, run by run, where it crosses blocks or holds LF,
  // NUL or the end mark.
  Outcome readAcrossBlocks();
  // True when a byte is waiting in the block (reading the next one if
  // needed); false once the end is met.
  bool fillBlock();
  // The next byte (0-255), or -1 at the end of the input.
  int readByte();
  void unreadByte() { --index_; }
  // Moves block bytes [from, to) into the line; false, with the line filled
  // to maxLineBytes, when they do not fit.
  [[nodiscard]] bool storeBytes(std::size_t from, std::size_t to);

  BlockSource& source_;
  std::span<char> room_;         // where the source may put a block
  const char* block_ = nullptr;  // the block being read: count_ bytes
  bool endMarkEnds_;
  runtime::VectorUnit vectorUnit_;  // the scan's, chosen at the start
  std::size_t count_ = 0;           // bytes in the block
  std::size_t index_ = 0;           // the next byte to deliver
  bool moreToRead_ = true;
  std::string line_;  // the line being read across blocks; kept to reuse its room
};

}  // namespace textfile
