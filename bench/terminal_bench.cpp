// Bytes sent to the terminal while the two progress rows count up, one frame
// per update, against drawing the whole screen every time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "console/text_console.h"
#include "machine/frame_renderer.h"
#include "machine/sim/sim_machine.h"

namespace {

constexpr int updatesPerRun = 1000;

// The screen of an encryption run, the renderer with its first frame drawn.
struct ProgressScreen {
  machine::sim::SimMachine machine;
  console::TextConsole screen{machine.display(), machine.streams(), machine.printer()};
  machine::FrameRenderer renderer{machine::ansiTerminalCodes(), true};
  std::string frame;
  float bytesRead = 0;

  ProgressScreen() {
    screen.selectTextScreen(console::ColourSwitch::off, console::TextConsole::firstPage);
    screen.setColours(15, 0);
    screen.clearScreen();
    draw();
  }

  void update(std::uint32_t lineLength) {
    bytesRead += static_cast<float>(lineLength);
    screen.moveCursor(1, 1);
    screen.writeFormatted("Reading \\      \\.\\ \\ : ###,### bytes",
                          {std::string_view("MEMOS"), std::string_view("TXT"), bytesRead});
    screen.moveCursor(2, 1);
    screen.writeFormatted("Writing \\      \\.ZEC : ###,### bytes", {std::string_view("MEMOS"), bytesRead});
  }

  std::size_t draw() {
    frame.clear();
    renderer.render(machine.display().buffer(), machine::CursorView{}, frame);
    return frame.size();
  }
};

void progressRows(benchmark::State& state, bool fullRedraw) {
  std::size_t bytes = 0;
  std::size_t updates = 0;
  for (auto _ : state) {
    ProgressScreen progress;
    std::uint32_t seed = 12345;
    for (int i = 0; i < updatesPerRun; ++i) {
      seed = seed * 1103515245u + 12345u;
      progress.update(seed >> 16 & 0x7F);  // lines of 0 to 127 bytes
      if (fullRedraw) progress.renderer.forget();
      bytes += progress.draw();
    }
    updates += updatesPerRun;
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes) / static_cast<double>(updates);
  state.counters["updates"] = benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kIsRate);
}

void BM_ProgressRowsChangedCellsOnly(benchmark::State& state) { progressRows(state, false); }
void BM_ProgressRowsFullRedraw(benchmark::State& state) { progressRows(state, true); }

BENCHMARK(BM_ProgressRowsChangedCellsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressRowsFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
