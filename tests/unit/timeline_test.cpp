// The paced program keeps the PC's timeline. It wakes once a wake interval
// and catches up with what is due, yet a whole run with keys at awkward
// moments ends exactly as the program that wakes at every request's moment
// (the PC's own course): the same file, printer output, screen and tones.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "machine/timing.h"
#include "sim_program.h"

namespace {

using machine::KeyEvent;
using machine::KeyKind;
using machine::soundUnitsToNs;
using testing_support::letterKey;
using testing_support::SimRun;

constexpr int lineCount = 200;
constexpr std::int64_t msNs = 1'000'000;
const KeyEvent ctrlBreak{KeyKind::ctrlBreak, 0, 70};
const KeyEvent ctrlNumLock{KeyKind::ctrlNumLock, 0, 69};
const KeyEvent ctrlPrtSc{KeyKind::ctrlPrtSc, 0, 114};

// Line k's request completes at t0 + (k - 2) units, the last at t0 + 198.
constexpr std::int64_t unitsNs(double units) { return static_cast<std::int64_t>(units * soundUnitsToNs(1000) / 1000); }
const std::int64_t lastRequestNs = unitsNs(lineCount - 2);

struct Outcome {
  std::string output;
  std::string printed;
  std::vector<std::string> rows;
  std::vector<machine::ToneSpan> heard;
  std::int64_t endNs = 0;
};

// Keys at times from the run's start; `wakeNs` 0 wakes at every moment.
Outcome encrypt(const std::vector<std::pair<std::int64_t, KeyEvent>>& keys, std::int64_t wakeNs) {
  SimRun run;
  run.machine.setPaceWakeNs(wakeNs);
  std::string lines;
  for (int i = 0; i < lineCount; ++i) lines += "line\r\n";
  run.machine.files().addFile("C:\\A.TXT", lines);
  const std::int64_t t0 = run.machine.clock().nowNs();
  for (const auto& [atNs, key] : keys) run.machine.input().scheduleKey(t0 + atNs, key);
  run.run({"E", "A.TXT", "1"});
  Outcome outcome{run.machine.files().fileBytes("C:\\A.ZEC").value_or("none"), run.machine.printer().printed(), {},
                  run.machine.speaker().heard(), run.endNs - t0};
  for (int row = 1; row <= 6; ++row) outcome.rows.push_back(run.row(row));
  return outcome;
}

TEST(Timeline, APacedRunEndsAsThePcDoes) {
  const KeyEvent any = letterKey('k');
  const std::int64_t later = 10'000'000'000;  // answers the closing wait or "Hit any key"
  const struct {
    const char* what;
    std::vector<std::pair<std::int64_t, KeyEvent>> keys;
    int linesInFile;  // as the PC leaves it
  } cases[] = {
      {"no key", {{later, any}}, lineCount},
      {"a break between two lines: line m + 3 shows, m + 2 are written", {{unitsNs(50.5), ctrlBreak}, {later, any}}, 52},
      {"a break 8 ms before the last request", {{lastRequestNs - 8 * msNs, ctrlBreak}, {later, any}}, 195},
      {"a pause, then a key", {{unitsNs(30.5), ctrlNumLock}, {unitsNs(30.5) + 200 * msNs, any}, {later, any}},
       lineCount},
      {"two echo switches 9 ms apart", {{unitsNs(20.3), ctrlPrtSc}, {unitsNs(20.3) + 9 * msNs, ctrlPrtSc}, {later, any}},
       lineCount},
      {"a key 10 ms before the closing wait: a key of the run", {{lastRequestNs - 10 * msNs, any}, {later, any}},
       lineCount},
      {"a key 10 ms after it ends it", {{lastRequestNs + 10 * msNs, any}}, lineCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome pc = encrypt(c.keys, 0);
    const Outcome paced = encrypt(c.keys, 1'000'000'000 / 64);
    EXPECT_EQ(pc.output.size(), c.linesInFile * std::string("line\r\n").size());
    EXPECT_EQ(paced.output, pc.output);
    EXPECT_EQ(paced.printed, pc.printed);
    EXPECT_EQ(paced.rows, pc.rows);
    EXPECT_EQ(paced.heard, pc.heard);
    EXPECT_EQ(paced.endNs, pc.endNs);
  }
}

}  // namespace
