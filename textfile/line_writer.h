#pragma once
// Lines written as a text file holds them, for every writer of one: each
// line's bytes unchanged, then CR LF, gathered and handed on in whole blocks.
// A full block goes out once a byte follows it, so the last block, full or
// not, waits for flush(): one transfer per block, however short the lines.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace textfile {

// Where the gathered bytes go.
class ByteSink {
 public:
  // Stores `bytes`, which lie at the start of `room`; false when they could
  // not all be stored (a refused transfer may raise instead). The sink may
  // swap another buffer into `room` for the next bytes, while it still
  // writes these from the old one.
  virtual bool store(std::string_view bytes, std::vector<char>& room) = 0;

 protected:
  ~ByteSink() = default;
};

// What ends each line: CR LF as the PC's text files, or LF alone for a text
// in its modern form.
enum class LineEnd : bool { crLf, lf };

class LineWriter {
 public:
  // Gathers in `room`, which grows to hold a block and the longest line;
  // `sink` and `room` must outlive the writer.
  LineWriter(ByteSink& sink, std::vector<char>& room, std::size_t blockBytes, LineEnd lineEnd = LineEnd::crLf)
      : sink_(sink), room_(room), blockBytes_(blockBytes), lineEnd_(lineEnd) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Room for a line of `sizeBytes` after the waiting bytes, filled by the
  // caller; room not committed is given up by the next call.
  std::span<char> lineRoom(std::size_t sizeBytes) {
    if (room_.size() < waiting_ + sizeBytes + 2) grow(sizeBytes);
    lineBytes_ = sizeBytes;
    return {room_.data() + waiting_, sizeBytes};
  }
  // Ends the line in that room with CR LF (or LF) and sends the full blocks a byte
  // follows, in one store; false when the store failed.
  [[nodiscard]] bool commitLine() {
    char* const end = room_.data() + waiting_ + lineBytes_;
    if (lineEnd_ == LineEnd::crLf) {
      end[0] = '\r';
      end[1] = '\n';
      lineBytes_ += 2;
    } else {
      end[0] = '\n';
      ++lineBytes_;
    }
    return commitEndedLines();
  }
  // Commits that room as it stands: whole lines the caller ended as this
  // writer ends them.
  [[nodiscard]] bool commitEndedLines() {
    waiting_ += lineBytes_;
    lineBytes_ = 0;
    return waiting_ <= blockBytes_ || sendFullBlocks();
  }
  [[nodiscard]] bool writeLine(std::string_view text);
  // Sends every waiting byte; false when the store failed.
  [[nodiscard]] bool flush();

 private:
  // Room for a line of `sizeBytes` after the waiting bytes.
  void grow(std::size_t sizeBytes);
  // Sends the full blocks a byte follows.
  bool sendFullBlocks();
  // Sends the first `count` waiting bytes; the rest go to the front of the room.
  bool send(std::size_t count);

  ByteSink& sink_;
  std::vector<char>& room_;
  std::size_t blockBytes_;
  LineEnd lineEnd_;
  std::size_t waiting_ = 0;    // bytes gathered and not sent
  std::size_t lineBytes_ = 0;  // the size of the line room last given out
};

}  // namespace textfile
