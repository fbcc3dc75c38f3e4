// CPU time of the key finder on a 1 MB encrypted file of text lines: the
// lines split from the file's bytes by the program's rules, its sample
// counted and every key sum weighed.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "batch/key_finder.h"
#include "transform/line_cipher.h"

namespace {

constexpr std::size_t fileBytes = 1024 * 1024;
constexpr std::size_t lineBytes = 70;  // about; lines end at a word
constexpr float benchKeySum = 21;

// Lines of words and punctuation in a fixed pseudo-random order, each
// encrypted and ended by CR LF, up to 1 MB.
std::string encryptedFile() {
  constexpr std::array<std::string_view, 24> words = {"the",    "figures", "of",      "March", "are",    "due",
                                                      "and",    "to",      "office,", "we",    "send",   "disk",
                                                      "copies", "in",      "room",    "4.",    "Friday", "meeting",
                                                      "with",   "a",       "budget",  "1991;", "please", "auditors"};
  std::string file;
  unsigned seed = 12345;
  while (file.size() < fileBytes) {
    std::string line;
    while (line.size() < lineBytes) {
      seed = seed * 1103515245 + 12345;
      if (!line.empty()) line += ' ';
      line += words[(seed >> 16) % words.size()];
    }
    file += transform::encryptLine(line, benchKeySum) + "\r\n";
  }
  file.resize(fileBytes);
  return file;
}

void findKeyOn1MB(benchmark::State& state) {
  const std::string file = encryptedFile();
  for (auto _ : state) {
    const batch::KeyFinding found = batch::findKey(file);
    if (!found.sure() || found.keySum != static_cast<int>(benchKeySum)) state.SkipWithError("wrong key sum");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

BENCHMARK(findKeyOn1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
