// Throughput of the line cipher on the longest line a text file can hold and
// on a screen-wide line of printable text.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "transform/line_cipher.h"

namespace {

constexpr float benchKeySum = 21;

// Printable text, blanks included: every line can be encrypted.
std::string printableLine(std::size_t length) {
  std::string line(length, ' ');
  for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<char>(32 + (i * 7919 + i / 13) % 95);
  return line;
}

void encryptBench(benchmark::State& state) {
  const std::string line = printableLine(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(transform::encryptLine(line, benchKeySum));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void decryptBench(benchmark::State& state) {
  const std::string line = transform::encryptLine(printableLine(static_cast<std::size_t>(state.range(0))), benchKeySum);
  for (auto _ : state) benchmark::DoNotOptimize(transform::decryptLine(line, benchKeySum));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(encryptBench)->Arg(32766)->Arg(80);
BENCHMARK(decryptBench)->Arg(32766)->Arg(80);

}  // namespace

BENCHMARK_MAIN();
