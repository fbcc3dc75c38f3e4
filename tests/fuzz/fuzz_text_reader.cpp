// Random bytes as an input file: the channel's lines and end flags must be
// exactly those of the byte-at-a-time reading rules of the reference reader,
// which take each byte once, in each vector unit of the processor. Long
// lines need inputs above 32766 bytes (-max_len=70000).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/sim/sim_files.h"
#include "runtime/failure.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_reader.h"
#include "tests/support/vector_units.h"
#include "textfile/channel_table.h"

using fuzz::require;

namespace {

void checkReading(const std::string& bytes) {
  const std::size_t size = bytes.size();
  machine::sim::SimFiles files;
  files.addFile("C:\\IN.TXT", bytes);
  textfile::ChannelTable table(files, [] {});  // no stop request comes
  table.openForReading(1, "IN.TXT");
  fuzz::ReferenceReader reference(bytes);

  for (;;) {
    const bool atEnd = table.atEnd(1);
    require(atEnd == reference.atEnd(), "the end flag is the reference's");
    bool tooLong = false;
    const std::optional<std::string> expected = reference.readLine(tooLong);
    try {
      const std::string line(table.readLine(1));
      require(expected && !tooLong && line == *expected, "a line read is the reference's");
    } catch (const runtime::RunFailure& failure) {
      const bool failureExpected = !expected || tooLong;
      const auto wanted = !expected ? runtime::FailureKind::inputPastEndOfFile
                                    : runtime::FailureKind::illegalFunctionCall;
      require(failureExpected && failure.kind == wanted, "a read fails where the reference fails, in its way");
    }
    if (atEnd) break;
  }
  // One read per block, and one more that meets the end unless an end mark stopped it.
  require(files.calls(machine::sim::FileCall::read) <= static_cast<int>(size / textfile::blockBytes) + 2,
          "one read per block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const runtime::VectorUnit unit : testing_support::vectorUnits()) {
    const testing_support::VectorUnitInUse inUse(unit);
    checkReading(bytes);
  }
  return 0;
}
