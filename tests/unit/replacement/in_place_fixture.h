#pragma once
// The scratch directory of the in-place commit's tests: the earlier file
// A.ZEC with a second name, and a commit into it as the program makes one.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/in_place_commit.h"
#include "tests/unit/scratch_directory.h"

namespace machine::host::in_place_test {

namespace fs = std::filesystem;
constexpr std::size_t megabyte = 1 << 20;

// A text of `sizeBytes` that differs from any other of another `seed` at every 4 KiB.
inline std::string text(std::size_t sizeBytes, char seed) {
  std::string bytes(sizeBytes, seed);
  for (std::size_t i = 0; i < sizeBytes; i += 4096) bytes[i] = static_cast<char>(seed + i / 4096 % 7);
  return bytes;
}

class InPlace : public testing::Test {
 public:
  InPlace() : directoryFd_(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY)) {}

  const fs::path& directory() const { return directory_; }
  fs::path at(const std::string& name) const { return directory_ / name; }
  static void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> hiddenEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_))
      if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
  }
  // The earlier file A.ZEC with a second name, and its modification time set back a day.
  struct stat earlierFile(const std::string& bytes) {
    put(at("A.ZEC"), bytes);
    fs::create_hard_link(at("A.ZEC"), at("LINK.ZEC"));
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
    ::utimensat(AT_FDCWD, at("A.ZEC").c_str(), times, 0);
    struct stat status {};
    ::stat(at("A.ZEC").c_str(), &status);
    return status;
  }
  // Commits `newText` into A.ZEC; `stopAsked` as the program would pass it.
  int commit(const std::string& newText, const std::function<bool()>& stopAsked) {
    put(at("NEW"), newText);
    const UniqueFd pending(::open(at("NEW").c_str(), O_RDONLY));
    fs::remove(at("NEW"));
    const UniqueFd earlier(::open(at("A.ZEC").c_str(), O_RDWR));
    const std::string entry = "A.ZEC";
    return commitInPlace({directoryFd_.get(), entry, earlier.get(), 0644}, pending.get(), stopAsked);
  }
  int directoryFd() const { return directoryFd_.get(); }

 private:
  const testing_support::ScratchDirectory scratch_{"in-place"};
  const fs::path directory_ = scratch_.path();
  UniqueFd directoryFd_;
};

}  // namespace machine::host::in_place_test
