// The commit that writes a new text into the earlier file itself (one with
// a second link): how long the whole commit takes for a large file, and how
// long a stop request that comes a given share of the way through it holds
// the program up (the earlier text put back, or the rest written, and the
// file synced). Arguments: the size in megabytes, the share in percent.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/in_place_commit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using machine::host::UniqueFd;

void fill(int fd, std::size_t sizeBytes, char byte) {
  const std::vector<char> block(1 << 20, byte);
  for (std::size_t at = 0; at < sizeBytes; at += block.size())
    benchmark::DoNotOptimize(
        ::pwrite(fd, block.data(), std::min(block.size(), sizeBytes - at), static_cast<off_t>(at)));
  ::fsync(fd);
}

// A directory with the earlier file A.ZEC, linked as LINK.ZEC, and the new text unnamed.
struct Workspace {
  explicit Workspace(std::size_t textSizeBytes) : sizeBytes(textSizeBytes) {
    std::string pattern = (fs::temp_directory_path() / "in-place-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    directory = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    pending = UniqueFd(::openat(directory.get(), ".", O_TMPFILE | O_RDWR, 0600));
    fill(pending.get(), sizeBytes, 'n');
  }
  ~Workspace() { fs::remove_all(root); }

  UniqueFd freshEarlier() const {
    fs::remove(root / "A.ZEC");
    fs::remove(root / "LINK.ZEC");
    UniqueFd earlier(::open((root / "A.ZEC").c_str(), O_RDWR | O_CREAT, 0644));
    fill(earlier.get(), sizeBytes, 'e');
    fs::create_hard_link(root / "A.ZEC", root / "LINK.ZEC");
    return earlier;
  }

  // One commit; from `stopAfter` after its start on (never when none), stop
  // requests are answered yes. The time from that moment (or from the
  // start) to the commit's end.
  Clock::duration commit(std::optional<Clock::duration> stopAfter) const {
    const UniqueFd earlier = freshEarlier();
    const std::string entry = "A.ZEC";
    const Clock::time_point start = Clock::now();
    const Clock::time_point stopAt = stopAfter ? start + *stopAfter : Clock::time_point::max();
    machine::host::commitInPlace({directory.get(), entry, earlier.get(), 0644}, pending.get(),
                                 [&] { return Clock::now() >= stopAt; });
    const Clock::time_point end = Clock::now();
    return end - (stopAfter ? std::min(end, stopAt) : start);
  }

  std::size_t sizeBytes;
  fs::path root;
  UniqueFd directory;
  UniqueFd pending;
};

void inPlaceCommit(benchmark::State& state) {
  const Workspace workspace(static_cast<std::size_t>(state.range(0)) << 20);
  const int sharePercent = static_cast<int>(state.range(1));
  const Clock::duration whole = workspace.commit(std::nullopt);
  for (auto _ : state) {
    const Clock::duration taken =
        workspace.commit(sharePercent == 0 ? std::nullopt : std::optional(whole * sharePercent / 100));
    state.SetIterationTime(std::chrono::duration<double>(taken).count());
  }
}

}  // namespace

BENCHMARK(inPlaceCommit)
    ->ArgsProduct({{32, 320}, {0, 10, 30, 50, 60, 70, 80, 90}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
