#include "textfile/line_writer.h"

#include <algorithm>
#include <cstring>

namespace textfile {

void LineWriter::grow(std::size_t sizeBytes) {
  room_.resize(std::max(waiting_ + sizeBytes + 2, blockBytes_ + sizeBytes + 2));
}

bool LineWriter::sendFullBlocks() { return send((waiting_ - 1) / blockBytes_ * blockBytes_); }

bool LineWriter::writeLine(std::string_view text) {
  const std::span<char> room = lineRoom(text.size());
  std::memcpy(room.data(), text.data(), text.size());
  return commitLine();
}

bool LineWriter::flush() { return waiting_ == 0 || send(waiting_); }

bool LineWriter::send(std::size_t count) {
  const char* const gathered = room_.data();
  const std::size_t roomBytes = room_.size();
  if (!sink_.store({gathered, count}, room_)) return false;
  if (room_.size() < roomBytes) room_.resize(roomBytes);
  // Read from the room the bytes were gathered in, which the sink may still be writing from.
  std::memmove(room_.data(), gathered + count, waiting_ - count);
  waiting_ -= count;
  return true;
}

}  // namespace textfile
