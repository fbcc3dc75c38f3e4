#pragma once
// The machine for tests: a virtual clock that moves only while the program
// waits, keys scripted at virtual times, an in-memory standard output and
// input, and logs of the speaker and the printer.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/sim/sim_files.h"
#include "machine/sim/sim_processes.h"

namespace machine::sim {

// Thrown when the program would sleep forever: no deadline and no event left.
struct SimDeadlock : std::runtime_error {
  SimDeadlock() : std::runtime_error("the program waits for an event that never comes") {}
};

class SimClock final : public Clock {
 public:
  std::int64_t nowNs() override { return nowNs_; }
  void advanceTo(std::int64_t ns) {
    if (ns > nowNs_) nowNs_ = ns;
  }

 private:
  std::int64_t nowNs_ = 1'000'000'000;  // one second in, so that no time is negative
};

class SimInput final : public Input {
 public:
  explicit SimInput(SimClock& clock) : clock_(clock) {}

  // An event that arrives when the virtual clock reaches `atNs` (at once when in the past).
  void schedule(std::int64_t atNs, InputEvent event);
  void scheduleKey(std::int64_t atNs, KeyEvent key) { schedule(atNs, InputEvent{EventKind::key, key}); }
  // A key that arrives the next time the program looks.
  void pressKey(KeyEvent key) { scheduleKey(clock_.nowNs(), key); }
  void setHasKeyboard(bool has) { hasKeyboard_ = has; }

  std::optional<InputEvent> poll() override;
  void waitForEvent(std::int64_t deadlineNs) override;
  bool hasKeyboard() const override { return hasKeyboard_; }
  bool stopPending() override;
  // How often the program has slept (called waitForEvent).
  int sleepCount() const { return sleeps_; }

 private:
  SimClock& clock_;
  int sleeps_ = 0;
  std::multimap<std::int64_t, InputEvent> pending_;
  bool hasKeyboard_ = true;
};

class SimDisplay final : public Display {
 public:
  int bellCount() const { return bells_; }
  int handOverCount() const { return handOvers_; }
  int takeBackCount() const { return takeBacks_; }
  // What the screen showed at the last present() before the display went back
  // to its start mode: the program's last screen as the user saw it.
  const TextBuffer& lastProgramFrame() const { return lastProgramFrame_; }
  // Test seam: called at every frame of the running program.
  void setRefreshProbe(std::function<void()> probe) { refreshProbe_ = std::move(probe); }
  void bell() override { ++bells_; }
  void refresh() override {
    if (refreshProbe_) refreshProbe_();
  }
  void present() override;
  void handOver() override { ++handOvers_; }
  void takeBack() override { ++takeBacks_; }

 private:
  TextBuffer lastProgramFrame_{};
  std::function<void()> refreshProbe_;
  int bells_ = 0;
  int handOvers_ = 0;
  int takeBacks_ = 0;
};

class SimStreams final : public StandardStreams {
 public:
  void setInputIsConsole(bool console) { inputIsConsole_ = console; }
  void setOutputIsConsole(bool console) { outputIsConsole_ = console; }
  // Bytes that standard input delivers when it is not the console.
  void setInput(std::string bytes) { input_ = std::move(bytes); }
  void setErrorIsConsole(bool console) { errorIsConsole_ = console; }
  const std::string& output() const { return output_; }
  const std::string& errorOutput() const { return errorOutput_; }

  bool inputIsConsole() const override { return inputIsConsole_; }
  bool outputIsConsole() const override { return outputIsConsole_; }
  void write(std::string_view bytes) override { output_.append(bytes); }
  void flush() override {}
  bool errorIsConsole() const override { return errorIsConsole_; }
  void writeError(std::string_view bytes) override { errorOutput_.append(bytes); }
  ReadResult readByte(std::uint8_t& byte) override;

 private:
  bool inputIsConsole_ = true;
  bool outputIsConsole_ = true;
  bool errorIsConsole_ = true;
  std::string input_;
  std::size_t inputIndex_ = 0;
  std::string output_;
  std::string errorOutput_;
};

class SimSpeaker final : public Speaker {
 public:
  explicit SimSpeaker(SimClock& clock) : clock_(clock) {}
  // Every tone handed over, and every stop, in order.
  const std::vector<ToneSpan>& tones() const { return tones_; }
  const std::vector<std::int64_t>& stops() const { return stops_; }
  // What the speaker sounds: the tones with the stops applied.
  const std::vector<ToneSpan>& heard() const { return heard_; }
  // The most a tone's start or a stop's moment lay behind the clock when it
  // was handed over: how far behind the schedule a speaker must play to
  // sound every tone, and only those, as the PC did.
  std::int64_t mostLateNs() const { return mostLateNs_; }
  // Called after each tone is logged, with the number of tones so far (for
  // tests that look at the machine at a given tone).
  void setOnPlay(std::function<void(std::size_t)> observer) { onPlay_ = std::move(observer); }
  void play(const ToneSpan& tone) override {
    noteLateness(tone.startNs);
    tones_.push_back(tone);
    heard_.push_back(tone);
    if (onPlay_) onPlay_(tones_.size());
  }
  void stopAll(std::int64_t nowNs) override;

 private:
  void noteLateness(std::int64_t atNs) { mostLateNs_ = std::max(mostLateNs_, clock_.nowNs() - atNs); }

  SimClock& clock_;
  std::int64_t mostLateNs_ = 0;
  std::function<void(std::size_t)> onPlay_;
  std::vector<ToneSpan> tones_;
  std::vector<std::int64_t> stops_;
  std::vector<ToneSpan> heard_;
};

class SimPrinter final : public Printer {
 public:
  const std::string& printed() const { return printed_; }
  void print(std::string_view bytes) override { printed_.append(bytes); }

 private:
  std::string printed_;
};

class SimMachine : public Machine {
 public:
  SimClock& clock() override { return clock_; }
  SimInput& input() override { return input_; }
  SimDisplay& display() override { return display_; }
  SimStreams& streams() override { return streams_; }
  SimSpeaker& speaker() override { return speaker_; }
  SimPrinter& printer() override { return printer_; }
  SimFiles& files() override { return files_; }
  SimProcesses& processes() override { return processes_; }
  std::vector<std::string> environment() override { return environment_; }
  std::string defaultInterpreter() override { return "\\COMMAND.COM"; }
  std::int64_t paceWakeNs() override { return paceWakeNs_; }
  std::int64_t paceCatchUpNs() override { return paceCatchUpNs_; }
  void setEnvironment(std::vector<std::string> strings) { environment_ = std::move(strings); }
  // Before the services are made: the program then wakes every `wakeNs`
  // while paced, and the PC falls at most `catchUpNs` behind the clock.
  void setPace(std::int64_t wakeNs, std::int64_t catchUpNs) {
    paceWakeNs_ = wakeNs;
    paceCatchUpNs_ = catchUpNs;
  }

 private:
  SimClock clock_;
  SimInput input_{clock_};
  SimDisplay display_;
  SimStreams streams_;
  SimSpeaker speaker_{clock_};
  SimPrinter printer_;
  SimFiles files_;
  SimProcesses processes_;
  std::vector<std::string> environment_;
  std::int64_t paceWakeNs_ = 0;
  std::int64_t paceCatchUpNs_ = 0;
};

}  // namespace machine::sim
