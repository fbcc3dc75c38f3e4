// Throughput of the text-file channels over the host files, beside a plain
// buffered copy of the same 100 MB file of 80-byte lines, and that copy
// written in 512-byte blocks as the channels write. A written channel
// file is synced to the disk before it replaces the earlier file, so the
// plain copy is timed also with a sync at its end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/host/files/host_files.h"
#include "textfile/channel_table.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t lineBytes = 80;  // 78 bytes and CR LF
constexpr std::size_t fileBytes = 100'000'000;
constexpr std::size_t lineCount = fileBytes / lineBytes;

const std::string& line() {
  static const std::string text(lineBytes - 2, 'x');
  return text;
}

// The start directory, holding IN.TXT; removed at the end of the run.
struct Workspace {
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "textfile-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::FILE* in = std::fopen((root / "IN.TXT").c_str(), "wb");
    const std::string framed = line() + "\r\n";
    for (std::size_t i = 0; i < lineCount; ++i) std::fwrite(framed.data(), 1, framed.size(), in);
    std::fclose(in);
  }
  ~Workspace() { fs::remove_all(root); }
  fs::path root;
};

Workspace& workspace() {
  static Workspace instance;
  return instance;
}

struct Channels {
  Channels() : files(workspace().root.c_str()) {}
  machine::host::HostFiles files;
  textfile::ChannelTable table{files, [] {}};  // no stop request comes
};

void plainCopy(benchmark::State& state, bool synced) {
  const fs::path root = workspace().root;
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    std::FILE* in = std::fopen((root / "IN.TXT").c_str(), "rb");
    std::FILE* out = std::fopen((root / "COPY.TXT").c_str(), "wb");
    for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
      std::fwrite(buffer.data(), 1, count, out);
    std::fclose(in);
    if (synced) {
      std::fflush(out);
      ::fsync(::fileno(out));
    }
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

// The same copy with the output sent in 512-byte writes, as the channels
// send it: the least a block-by-block output costs on this machine.
void plainCopyIn512ByteWrites(benchmark::State& state) {
  const fs::path root = workspace().root;
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    std::FILE* in = std::fopen((root / "IN.TXT").c_str(), "rb");
    const int out = ::open((root / "COPY.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
      for (std::size_t at = 0; at < count; at += 512)
        benchmark::DoNotOptimize(::write(out, buffer.data() + at, std::min<std::size_t>(512, count - at)));
    std::fclose(in);
    ::close(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

void plainCopy(benchmark::State& state) { plainCopy(state, false); }
void plainCopySynced(benchmark::State& state) { plainCopy(state, true); }

void channelRead(benchmark::State& state) {
  workspace();
  for (auto _ : state) {
    Channels c;
    c.table.openForReading(1, "IN.TXT");
    std::size_t bytes = 0;
    while (!c.table.atEnd(1)) bytes += c.table.readLine(1).size();
    benchmark::DoNotOptimize(bytes);
    c.table.closeAll();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

void channelWrite(benchmark::State& state) {
  workspace();
  for (auto _ : state) {
    Channels c;
    c.table.openForWriting(2, "OUT.TXT");
    for (std::size_t i = 0; i < lineCount; ++i) c.table.writeLine(2, line());
    c.table.closeAll();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

// What a run does: a line read from channel 1 and written to channel 2.
void channelCopy(benchmark::State& state) {
  workspace();
  for (auto _ : state) {
    Channels c;
    c.table.openForReading(1, "IN.TXT");
    c.table.openForWriting(2, "OUT.TXT");
    while (!c.table.atEnd(1)) c.table.writeLine(2, c.table.readLine(1));
    c.table.closeAll();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

}  // namespace

BENCHMARK(plainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainCopySynced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainCopyIn512ByteWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(channelRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(channelWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(channelCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
