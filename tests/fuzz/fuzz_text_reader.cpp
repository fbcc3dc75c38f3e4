// Random bytes as an input file: the channel's lines and end flags must be
// exactly those of the byte-at-a-time reading rules below, which take each
// byte once. Long lines need inputs above 32766 bytes (-max_len=70000).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/failure.h"
#include "console/services.h"
#include "machine/sim/sim_files.h"
#include "machine/sim/sim_machine.h"
#include "textfile/channel_table.h"

namespace {

// The reading rules one byte at a time, as a DOS reader takes them.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  machine::sim::SimMachine machine;
  console::Services services(machine);
  machine::sim::SimFiles files;
  files.addFile("C:\\IN.TXT", bytes);
  textfile::ChannelTable table(files, services.end);
  table.openForReading(1, "IN.TXT");
  ReferenceReader reference(bytes);

  for (;;) {
    const bool atEnd = table.atEnd(1);
    if (atEnd != reference.atEnd()) std::abort();
    bool tooLong = false;
    const std::optional<std::string> expected = reference.readLine(tooLong);
    try {
      const std::string line = table.readLine(1);
      if (!expected || tooLong || line != *expected) std::abort();
    } catch (const console::RunFailure& failure) {
      const bool failureExpected = !expected || tooLong;
      const auto wanted = !expected ? console::FailureKind::inputPastEndOfFile : console::FailureKind::illegalFunctionCall;
      if (!failureExpected || failure.kind != wanted) std::abort();
    }
    if (atEnd) break;
  }
  // One read per block, and one more that meets the end unless an end mark stopped it.
  if (files.calls(machine::sim::FileCall::read) > static_cast<int>(size / textfile::blockBytes) + 2) std::abort();
  return 0;
}
