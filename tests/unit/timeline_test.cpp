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

#include "machine/host/paced_timing.h"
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
  std::vector<machine::ToneSpan> handed;
  std::vector<machine::ToneSpan> heard;
  std::int64_t mostLateNs = 0;
  std::int64_t endNs = 0;
};

// A run: 'E' and 'C' as the program's mode letter, 'H' the help screen.
// Keys come at times from the run's start. A decryption reads the same lines
// as A.ZEC (garbled by the password, the same both ways) and answers Enter
// copies through a scripted interpreter, which takes 10 ms; `keyInCopy`
// comes 2 ms into it. `writeStallNs` makes every file write that much slower;
// `refusedLine`, when not 0, is a line the decryption refuses (its last byte,
// 33, lies below its shift of 27 plus 7 for its position).
struct Script {
  char mode = 'E';
  std::vector<std::pair<std::int64_t, KeyEvent>> keys;
  std::optional<KeyEvent> keyInCopy = std::nullopt;
  int lines = lineCount;
  std::int64_t writeStallNs = 0;
  int refusedLine = 0;
};

// `wakeNs` 0 wakes at every moment, as the PC's course goes.
Outcome runWith(const Script& script, std::int64_t wakeNs) {
  SimRun run;
  run.machine.setPace(wakeNs, wakeNs == 0 ? 0 : machine::host::pacedCatchUpNs);
  std::string lines;
  for (int i = 1; i <= script.lines; ++i)
    lines += i == script.refusedLine ? std::string(1100, 'a') + "!\r\n" : "line\r\n";
  run.machine.files().addFile(script.mode == 'C' ? "C:\\A.ZEC" : "C:\\A.TXT", lines);
  run.machine.files().setBeforeWrite(
      [&] { run.machine.clock().advanceTo(run.machine.clock().nowNs() + script.writeStallNs); });
  run.machine.processes().script({machine::Processes::RunResult::ended, {"        1 file(s) copied\r\n"}, [&] {
                                    const std::int64_t startNs = run.machine.clock().nowNs();
                                    if (script.keyInCopy)
                                      run.machine.input().scheduleKey(startNs + 2 * msNs, *script.keyInCopy);
                                    run.machine.clock().advanceTo(startNs + 10 * msNs);
                                  }});
  const std::int64_t t0 = run.machine.clock().nowNs();
  for (const auto& [atNs, key] : script.keys) run.machine.input().scheduleKey(t0 + atNs, key);
  if (script.mode == 'H')
    run.run({});
  else
    run.run({std::string(1, script.mode), script.mode == 'E' ? "A.TXT" : "A.ZEC", script.refusedLine ? "9999" : "1"});
  const char* output = script.mode == 'C' ? "C:\\A.ZDC" : "C:\\A.ZEC";
  Outcome outcome{run.machine.files().fileBytes(output).value_or("none"),
                  run.machine.printer().printed(),
                  {},
                  run.machine.speaker().tones(),
                  run.machine.speaker().heard(),
                  run.machine.speaker().mostLateNs(),
                  run.endNs - t0};
  for (int row = 1; row <= 6; ++row) outcome.rows.push_back(run.row(row));
  return outcome;
}

constexpr std::int64_t pacedWakeNs = machine::host::pacedWakeIntervalNs;
// The most the PC's present lies behind the clock while the program catches up.
constexpr std::int64_t catchUpNs = machine::host::pacedCatchUpNs;

double unitsHeard(const std::vector<machine::ToneSpan>& heard) {
  std::int64_t ns = 0;
  for (const machine::ToneSpan& tone : heard) ns += tone.endNs - tone.startNs;
  return static_cast<double>(ns) / static_cast<double>(unitsNs(1000)) * 1000;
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
    const Script script{c.mode, c.keys, c.keyInCopy};
    const Outcome pc = runWith(script, 0);
    const Outcome paced = runWith(script, pacedWakeNs);
    EXPECT_EQ(pc.output.size(), c.linesInFile * std::string("line\r\n").size());
    EXPECT_EQ(paced.output, pc.output);
    EXPECT_EQ(paced.printed, pc.printed);
    EXPECT_EQ(paced.rows, pc.rows);
    EXPECT_EQ(paced.heard, pc.heard);
    EXPECT_EQ(paced.endNs, pc.endNs);
  }
}

// The speaker is handed the PC's tones and no other, each as it is
// requested: the help's pitch from every line's first tone (none of a
// line's rising cadence beyond its end), and nothing past a pause, a
// break or a failure. Each reaches it within the catch-up of its start, so
// a speaker that plays that far behind sounds them all.
TEST(Timeline, TheSpeakerIsHandedThePcsTonesAlone) {
  const KeyEvent any = letterKey('k');
  const std::int64_t later = 20'000'000'000;
  const std::int64_t helpPassesNs = unitsNs(3 * 1564);
  const struct {
    const char* what;
    Script script;
    std::size_t tones;
  } cases[] = {
      {"the help's passes", {'H', {{helpPassesNs + 100 * msNs, any}}}, 3 * 1564},
      {"a break in the help's second pass", {'H', {{unitsNs(1564 + 700.5), ctrlBreak}, {later, any}}}, 1564 + 702},
      {"a pause in a run",
       {'E', {{unitsNs(60.5), ctrlNumLock}, {unitsNs(60.5) + 80 * msNs, any}, {later, any}}},
       lineCount},
      {"a refused line 150: its tone, then the trap", {'C', {{later, any}}, std::nullopt, lineCount, 0, 150}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome pc = runWith(c.script, 0);
    const Outcome paced = runWith(c.script, pacedWakeNs);
    EXPECT_EQ(pc.handed.size(), c.tones);
    EXPECT_EQ(paced.handed, pc.handed);
    EXPECT_EQ(paced.heard, pc.heard);
    EXPECT_LE(paced.mostLateNs, catchUpNs);
  }
}

TEST(Timeline, TheHelpsPitchToneByTone) {
  const Outcome paced = runWith({'H', {{unitsNs(3 * 1564) + 100 * msNs, letterKey('k')}}}, pacedWakeNs);
  ASSERT_EQ(paced.heard.size(), 3u * 1564);
  for (std::size_t i = 0; i < paced.heard.size(); ++i) {
    const std::int64_t line = static_cast<std::int64_t>(i % 1564 / 68 + 1);
    const std::int64_t position = static_cast<std::int64_t>(i % 68 + 1);
    ASSERT_EQ(paced.heard[i].divisor, machine::timerInputHz / ((line + position) * 100)) << "tone " << i;
  }
}

// A slow disk holds the program up inside its writes: the PC, as slow, sounds
// one tone a line all the same, and the tones reach the speaker within the
// catch-up, however long each write takes.
TEST(Timeline, ASlowDiskSoundsOneToneALine) {
  for (const std::int64_t stallMs : {5, 20, 40}) {
    SCOPED_TRACE(stallMs);
    const Outcome paced =
        runWith({'E', {{60'000'000'000, letterKey('k')}}, std::nullopt, 500, stallMs * msNs}, pacedWakeNs);
    EXPECT_EQ(paced.handed.size(), 500u);
    EXPECT_EQ(paced.heard.size(), 500u);
    EXPECT_NEAR(unitsHeard(paced.heard), 500, 1e-3);
    EXPECT_LE(paced.mostLateNs, catchUpNs);
  }
}

// The closing wait begins at the last request's moment, with two tones still
// queued behind the sounding one: a key ends the program, and every tone with
// it, at the key's moment.
TEST(Timeline, TheTonesHeardAtTheExit) {
  const struct {
    std::int64_t keyIntoWaitNs;
    double units;
  } cases[] = {{2 * msNs, 297 + 2.0 * msNs / soundUnitsToNs(1)},
               {4 * msNs, 297 + 4.0 * msNs / soundUnitsToNs(1)},
               {8 * msNs, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyIntoWaitNs);
    const Script script{'E', {{unitsNs(298) + c.keyIntoWaitNs, letterKey('k')}}, std::nullopt, 300};
    const Outcome pc = runWith(script, 0);
    const Outcome paced = runWith(script, pacedWakeNs);
    EXPECT_NEAR(unitsHeard(pc.heard), c.units, 1e-3);
    EXPECT_EQ(paced.heard, pc.heard);
  }
}

// The long waits end at their tick: 546 ticks for the help, 91 for the trap,
// from inside the tick the wait began in.
TEST(Timeline, TheWaitsLastTheirTicks) {
  const std::int64_t tickNs = machine::ticksToNs(1);
  const struct {
    const char* what;
    Script script;
    std::int64_t waitFromNs;
    std::int64_t ticks;
  } cases[] = {
      {"the help's 30 s", {'H', {}}, unitsNs(3 * 1564 - 2), 546},
      {"the trap's 5 s", {'C', {}, std::nullopt, lineCount, 0, 150}, unitsNs(148), 91},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome paced = runWith(c.script, pacedWakeNs);
    EXPECT_GT(paced.endNs - c.waitFromNs, (c.ticks - 1) * tickNs);
    EXPECT_LE(paced.endNs - c.waitFromNs, c.ticks * tickNs);
  }
}

}  // namespace
