#pragma once
// The line reading rules one byte at a time, as a DOS reader takes them:
// what the channels must deliver from a file's bytes.

#include <cstddef>
#include <optional>
#include <string>

#include "textfile/text_file.h"

namespace fuzz {

class ReferenceReader {
 public:
  explicit ReferenceReader(std::string bytes) : bytes_(std::move(bytes)) {}

  bool atEnd() {
    if (readByte() < 0) return true;
    --position_;
    return false;
  }

  // The line; none past the end; "too long" sets `tooLong`.
  std::optional<std::string> readLine(bool& tooLong) {
    tooLong = false;
    if (atEnd()) return std::nullopt;
    std::string line;
    bool afterLineFeed = false;
    for (int byte; (byte = readByte()) >= 0;) {
      if (byte == 13 && !afterLineFeed) {
        if (const int next = readByte(); next >= 0 && next != 10) --position_;
        return line;
      }
      afterLineFeed = byte == 10;
      if (byte == 0) continue;
      if (line.size() == textfile::maxLineBytes) {
        --position_;
        tooLong = true;
        return line;
      }
      line += static_cast<char>(byte);
    }
    return line;
  }

 private:
  int readByte() {
    if (ended_ || position_ == bytes_.size() || bytes_[position_] == 26) {
      ended_ = true;
      return -1;
    }
    return static_cast<unsigned char>(bytes_[position_++]);
  }

  std::string bytes_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace fuzz
