// Random bytes as an input file: the channel's lines and end flags must be
// exactly those of the byte-at-a-time reading rules of the reference reader,
// which take each byte once. Long lines need inputs above 32766 bytes (-max_len=70000).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/failure.h"
#include "console/services.h"
#include "machine/sim/sim_files.h"
#include "machine/sim/sim_machine.h"
#include "tests/fuzz/reference_reader.h"
#include "textfile/channel_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  machine::sim::SimMachine machine;
  console::Services services(machine);
  machine::sim::SimFiles files;
  files.addFile("C:\\IN.TXT", bytes);
  textfile::ChannelTable table(files, services.end);
  table.openForReading(1, "IN.TXT");
  fuzz::ReferenceReader reference(bytes);

  for (;;) {
    const bool atEnd = table.atEnd(1);
    if (atEnd != reference.atEnd()) std::abort();
    bool tooLong = false;
    const std::optional<std::string> expected = reference.readLine(tooLong);
    try {
      const std::string line(table.readLine(1));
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
