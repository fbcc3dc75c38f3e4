#pragma once
// A channel table over in-memory files, with the console services a run needs.

#include <optional>
#include <string>

#include "console/services.h"
#include "machine/sim/sim_files.h"
#include "machine/sim/sim_machine.h"
#include "runtime/failure.h"
#include "textfile/channel_table.h"

namespace textfile {

// The failure `action` raises; none when it raises nothing.
template <class Action>
std::optional<runtime::FailureKind> failureOf(Action&& action) {
  try {
    action();
  } catch (const runtime::RunFailure& failure) {
    return failure.kind;
  }
  return std::nullopt;
}

// Wired as the program wires its own: the end closes what is still open.
struct SimChannels {
  SimChannels() {
    services.end.endHooks().add([this] { table.abandonAll(); });
  }

  machine::sim::SimMachine machine;
  console::Services services{machine};
  machine::sim::SimFiles files;
  ChannelTable table{files};
};

}  // namespace textfile
