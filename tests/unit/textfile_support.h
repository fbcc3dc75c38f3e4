#pragma once
// A channel table over in-memory files, with the console services a run needs.

#include "console/services.h"
#include "machine/sim/sim_files.h"
#include "machine/sim/sim_machine.h"
#include "runtime/failure.h"
#include "tests/unit/failure_of.h"
#include "textfile/channel_table.h"

namespace textfile {

using testing_support::failureOf;

// Wired as the program wires its own: the end closes what is still open.
struct SimChannels {
  SimChannels() {
    services.end.endHooks().add([this] { table.abandonAll(); });
  }

  machine::sim::SimMachine machine;
  console::Services services{machine};
  machine::sim::SimFiles files;
  ChannelTable table{files, [this] { services.end.serveStopRequest(); }};
};

}  // namespace textfile
