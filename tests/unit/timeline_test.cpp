// The paced program keeps the PC's timeline. It wakes once a wake interval
// and catches up with what is due, yet a whole run with keys at awkward
// moments ends exactly as the program that wakes at every request's moment
// (the PC's own course): the same file, printer output, screen and tones,
// for encryptions and for a decryption whose prompt a typed-ahead Enter answers.

#include <gtest/gtest.h>

#include <optional>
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

// Keys at times from the run's start; `wakeNs` 0 wakes at every moment. A
// decryption reads the same lines as A.ZEC (garbled by the password, the same
// both ways) and answers Enter copies through a scripted interpreter, which
// takes 10 ms; `keyInCopy` comes 2 ms into it.
Outcome runWith(char mode, const std::vector<std::pair<std::int64_t, KeyEvent>>& keys, std::int64_t wakeNs,
                const std::optional<KeyEvent>& keyInCopy) {
  SimRun run;
  run.machine.setPaceWakeNs(wakeNs);
  std::string lines;
  for (int i = 0; i < lineCount; ++i) lines += "line\r\n";
  run.machine.files().addFile(mode == 'E' ? "C:\\A.TXT" : "C:\\A.ZEC", lines);
  run.machine.processes().script({machine::Processes::RunResult::ended, {"        1 file(s) copied\r\n"}, [&] {
                                    const std::int64_t startNs = run.machine.clock().nowNs();
                                    if (keyInCopy) run.machine.input().scheduleKey(startNs + 2 * msNs, *keyInCopy);
                                    run.machine.clock().advanceTo(startNs + 10 * msNs);
                                  }});
  const std::int64_t t0 = run.machine.clock().nowNs();
  for (const auto& [atNs, key] : keys) run.machine.input().scheduleKey(t0 + atNs, key);
  run.run({std::string(1, mode), mode == 'E' ? "A.TXT" : "A.ZEC", "1"});
  const char* output = mode == 'E' ? "C:\\A.ZEC" : "C:\\A.ZDC";
  Outcome outcome{run.machine.files().fileBytes(output).value_or("none"),
                  run.machine.printer().printed(),
                  {},
                  run.machine.speaker().heard(),
                  run.endNs - t0};
  for (int row = 1; row <= 6; ++row) outcome.rows.push_back(run.row(row));
  return outcome;
}

TEST(Timeline, APacedRunEndsAsThePcDoes) {
  const KeyEvent any = letterKey('k');
  const std::int64_t later = 10'000'000'000;  // answers the closing wait or "Hit any key"
  const KeyEvent enter{KeyKind::ordinary, 13, 28};
  const struct {
    const char* what;
    char mode;
    std::vector<std::pair<std::int64_t, KeyEvent>> keys;
    int linesInFile;  // as the PC leaves it
    std::optional<KeyEvent> keyInCopy = std::nullopt;
  } cases[] = {
      {"no key", 'E', {{later, any}}, lineCount},
      {"a break between two lines: line m + 3 shows, m + 2 are written",
       'E',
       {{unitsNs(50.5), ctrlBreak}, {later, any}},
       52},
      {"a break 8 ms before the last request", 'E', {{lastRequestNs - 8 * msNs, ctrlBreak}, {later, any}}, 195},
      {"a pause, then a key",
       'E',
       {{unitsNs(30.5), ctrlNumLock}, {unitsNs(30.5) + 200 * msNs, any}, {later, any}},
       lineCount},
      {"two echo switches 9 ms apart",
       'E',
       {{unitsNs(20.3), ctrlPrtSc}, {unitsNs(20.3) + 9 * msNs, ctrlPrtSc}, {later, any}},
       lineCount},
      {"a key 10 ms before the closing wait: a key of the run",
       'E',
       {{lastRequestNs - 10 * msNs, any}, {later, any}},
       lineCount},
      {"a key 10 ms after it ends it", 'E', {{lastRequestNs + 10 * msNs, any}}, lineCount},
      {"a typed-ahead Enter answers the prompt; the copy cuts the tones where the PC did",
       'C',
       {{unitsNs(100.5), enter}, {later, any}},
       lineCount},
      {"a break during the copy comes before the closing wait: the wait goes on",
       'C',
       {{unitsNs(100.5), enter}, {later, any}},
       lineCount,
       ctrlBreak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome pc = runWith(c.mode, c.keys, 0, c.keyInCopy);
    const Outcome paced = runWith(c.mode, c.keys, 1'000'000'000 / 64, c.keyInCopy);
    EXPECT_EQ(pc.output.size(), c.linesInFile * std::string("line\r\n").size());
    EXPECT_EQ(paced.output, pc.output);
    EXPECT_EQ(paced.printed, pc.printed);
    EXPECT_EQ(paced.rows, pc.rows);
    EXPECT_EQ(paced.heard, pc.heard);
    EXPECT_EQ(paced.endNs, pc.endNs);
  }
}

}  // namespace
