// Random names: normalisePath never crashes and gives either a failure of
// its own kinds or a well-formed full path; the host file services, given
// that path or the raw name, never open, create or change anything outside
// the start directory, links that point out of it included.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "machine/host/files/host_files.h"
#include "machine/sim/sim_files.h"
#include "runtime/failure.h"
#include "tests/fuzz/fuzz_check.h"
#include "textfile/dos_path.h"

namespace {

namespace fs = std::filesystem;
using fuzz::require;

// One start directory per process, made once and removed at exit; each
// input leaves it as it found it. A process that crashes leaves it behind,
// so run_all.sh points TMPDIR at a scratch directory of its own.
class StartDirectory {
 public:
  static StartDirectory& instance() {
    static StartDirectory directory;
    return directory;
  }
  ~StartDirectory() { fs::remove_all(base); }

  // Removes whatever an input created under the root.
  void restore() const {
    std::vector<fs::path> created;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (!fixture_.contains(entry.path())) created.push_back(entry.path());
    for (const fs::path& path : created) fs::remove_all(path);
  }

  fs::path base, root, outside;

 private:
  StartDirectory() {
    std::string pattern = (fs::temp_directory_path() / "fuzz-names-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "the start directory can be made");
    base = pattern;
    root = base / "c";
    outside = base / "outside";
    fs::create_directories(root / "SUB");
    fs::create_directories(outside);
    std::ofstream(outside / "SECRET.TXT") << "secret";
    std::ofstream(root / "IN.TXT") << "in";
    std::ofstream(root / "lower.txt") << "lower";
    std::ofstream(root / "SUB" / "X.TXT") << "x";
    fs::create_symlink(outside / "SECRET.TXT", root / "LINK.TXT");
    fs::create_directory_symlink(outside, root / "LINKDIR");
    for (const auto& entry : fs::recursive_directory_iterator(root)) fixture_.insert(entry.path());
  }

  std::set<fs::path> fixture_;
};

bool outsideUntouched(const StartDirectory& start) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(start.outside)) ++entries;
  std::ifstream secret(start.outside / "SECRET.TXT");
  std::string text;
  secret >> text;
  return entries == 1 && text == "secret";
}

// Checks where a handle the services opened leads, then lets it go.
template <typename Release>
void checkAndRelease(const machine::OpenResult& opened, Release release) {
  if (opened.error != machine::FileError::none) return;
  const fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(opened.handle));
  const std::string root = StartDirectory::instance().root.string() + "/";
  require(where.string().compare(0, root.size(), root) == 0, "an opened file lies inside the start directory");
  release(opened.handle);
}

void tryHostPath(machine::host::HostFiles& files, const std::string& path) {
  const auto close = [&files](machine::FileHandle handle) { files.close(handle); };
  checkAndRelease(files.openForRead(path), close);
  const machine::OpenResult written = files.openForWrite(path);
  checkAndRelease(written, close);
  if (written.error == machine::FileError::fileNotFound) checkAndRelease(files.create(path), close);
  // The output of a run goes to a pending file beside its target.
  checkAndRelease(files.createPending(path), [&files](machine::FileHandle handle) { files.discardPending(handle); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  StartDirectory& start = StartDirectory::instance();
  machine::host::HostFiles files(start.root.c_str());
  machine::sim::SimFiles sim;

  try {
    const textfile::NormalisedName normalised = textfile::normalisePath(name, sim);
    const std::string& path = normalised.fullPath;
    if (normalised.device == textfile::DeviceWord::none) {
      require(path.size() >= 3 && path.size() <= textfile::maxFullPathBytes && path[1] == ':',
              "a full path is a drive, ':' and at most 129 bytes");
      for (const char c : path.substr(2))  // the drive byte is taken as it is
        require(static_cast<unsigned char>(c) >= 32, "a full path holds no control byte");
      tryHostPath(files, path);
    }
  } catch (const runtime::RunFailure& failure) {
    using runtime::FailureKind;
    require(failure.kind == FailureKind::badFileName || failure.kind == FailureKind::badFileNameOrNumber ||
                failure.kind == FailureKind::deviceUnavailable,
            "a name fails only in the ways of names");
  }
  // The services themselves take any text without harm.
  if (name.find('\0') == std::string::npos) tryHostPath(files, name);
  require(outsideUntouched(start), "nothing outside the start directory changes");
  start.restore();
  return 0;
}
