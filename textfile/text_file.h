#pragma once
// One open channel: its record, its block buffer, and the reading and
// writing of whole text lines through it. A disk file is read and written
// in blocks of 512 bytes; a character device one byte at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/files.h"
#include "textfile/dos_path.h"
#include "textfile/line_framing.h"
#include "textfile/line_writer.h"

namespace textfile {

enum class ChannelMode : std::uint8_t { forReading, forWriting };

constexpr std::size_t blockBytes = 512;

class TextFile final : private BlockSource, private ByteSink {
 public:
  // A channel on an open file. `isPending`: the handle is a pending file
  // that is to replace the earlier file under the name. `serveStopRequests`
  // runs before every block is read or written, so that no transfer, however
  // long, holds a stop request up; it must outlive the channel.
  TextFile(machine::Files& files, const std::function<void()>& serveStopRequests, ChannelMode mode,
           std::string fullPath, machine::FileHandle handle, bool isPending = false);
  // A channel on one of the platform's device words; no file behind it.
  TextFile(machine::Files& files, const std::function<void()>& serveStopRequests, ChannelMode mode, DeviceWord device);

  ~TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  ChannelMode mode() const { return mode_; }
  DeviceWord device() const { return device_; }
  const std::string& fullPath() const { return fullPath_; }
  machine::FileHandle handle() const { return handle_; }
  bool isWritingDiskFile() const { return mode_ == ChannelMode::forWriting && handle_ >= 0 && !isDevice_; }
  bool isPending() const { return isPending_; }

  // Reading. Raises "Input past end of file" when nothing is left, "Illegal
  // function call" for a line longer than maxLineBytes (the rest stays
  // unread), and the mapped failure when the system refuses a read. The
  // line is a view of the block when it lies whole in it, else of a copy;
  // either holds until the channel is read again.
  std::string_view readLine();
  bool atEnd();

  // Writing, through the line writer in 512-byte blocks (a device takes
  // each line at once): the bytes, then CR LF. False when a block was stored
  // only in part (the disk is full); a refused write raises.
  [[nodiscard]] bool writeLine(std::string_view text) { return writer_.writeLine(text) && sentToDevice(); }
  // The same in two steps, for a line made in place: room for `sizeBytes`
  // after the waiting bytes, then its commit.
  std::span<char> lineRoom(std::size_t sizeBytes) { return writer_.lineRoom(sizeBytes); }
  [[nodiscard]] bool commitLine() { return writer_.commitLine() && sentToDevice(); }
  // Sends the waiting bytes, cutting the file first if it has not been yet.
  [[nodiscard]] bool flushBuffer();

 private:
  // One block of the file: stop requests served first, a refused read raises.
  std::span<const char> readBlock(std::span<char> room) override;
  // Blocks for the file: stop requests served first, the file cut before
  // the first; a refused write raises.
  bool store(std::string_view bytes, std::vector<char>& room) override;
  // A device is sent each line as it is committed.
  [[nodiscard]] bool sentToDevice() { return !isDevice_ || writer_.flush(); }
  [[nodiscard]] bool writeToDevice(std::string_view bytes);
  void truncateIfPending();

  machine::Files& files_;
  const std::function<void()>& serveStopRequests_;
  ChannelMode mode_;
  DeviceWord device_ = DeviceWord::none;
  std::string fullPath_;
  machine::FileHandle handle_ = -1;
  bool isDevice_ = false;
  bool truncatePending_ = false;
  bool isPending_ = false;
  std::array<char, blockBytes> buffer_;  // the block being read
  std::optional<LineFraming> framing_;   // reading: the lines of the blocks
  std::vector<char> waiting_;            // writing: the bytes not sent yet, then the line being made
  LineWriter writer_{*this, waiting_, blockBytes};
};

}  // namespace textfile
