#pragma once
// A directory of a test's own under the system's temporary directory,
// removed with everything in it when the test is done. Some tests run
// programs they write there: where the temporary directory is on a file
// system mounted noexec, the directory goes beside the test program instead.

#include <stdlib.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_support {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix) {
    std::string pattern = (parent() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory: " + pattern);
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static std::filesystem::path parent() {
    std::filesystem::path temporary = std::filesystem::temp_directory_path();
    struct statvfs mount {};
    if (::statvfs(temporary.c_str(), &mount) == 0 && (mount.f_flag & ST_NOEXEC) != 0)
      return std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return temporary;
  }

  std::filesystem::path path_;
};

}  // namespace testing_support
