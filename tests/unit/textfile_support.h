#pragma once
// A channel table over in-memory files, with the console services it needs.

#include <optional>
#include <string>

#include "console/failure.h"
#include "console/services.h"
#include "machine/sim/sim_files.h"
#include "machine/sim/sim_machine.h"
#include "textfile/channel_table.h"

namespace textfile {

// The failure `action` raises; none when it raises nothing.
template <class Action>
std::optional<console::FailureKind> failureOf(Action&& action) {
  try {
    action();
  } catch (const console::RunFailure& failure) {
    return failure.kind;
  }
  return std::nullopt;
}

struct SimChannels {
  machine::sim::SimMachine machine;
  console::Services services{machine};
  machine::sim::SimFiles files;
  ChannelTable table{files, services.end};
};

}  // namespace textfile
