/*
 * Checks which configuration files the sound library would load, whether those files can be read
 * without getting stuck, and whether a sound device may be there at all. The first test hands over
 * made-up places and compares lists of names. The other two put real files, FIFOs, links and
 * directories into a scratch directory, clear away what the row before left in the way, and ask
 * about the paths. The last test also depends on the machine that runs it, since the library reads
 * fixed places outside the scratch directory.
 */
#include "machine/host/sound/sound_config_files.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace machine::host {
namespace {

namespace fs = std::filesystem;

// The order counts, since whole vectors are compared: these stand after the files of the list and
// before the user's own.
const std::vector<std::string> loadedByTheLibrary = {"/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d",
                                                     "/etc/asound.conf", "/usr/etc/asound.conf"};

// Takes `first` by value and appends to that copy: with({"/a"}, homeFiles) gives 1 + 5 + 2 = 8
// names.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& user) {
  first.insert(first.end(), loadedByTheLibrary.begin(), loadedByTheLibrary.end());
  first.insert(first.end(), user.begin(), user.end());
  return first;
}

TEST(SoundConfigFiles, TheListAndTheUsersFiles) {
  struct Case {
    const char* what;
    SoundConfigPlaces places;
    std::vector<std::string> files;
  };
  const std::vector<std::string> homeFiles = {"/h/.asoundrc", "/h/.config/alsa/asoundrc"};
  // The places are filled by position: the list, the library's directory, the home directory, the
  // XDG directory. "/a.conf:~/b.conf c" splits at the colon and at the blank, and ~/ becomes /h/.
  // "/a::/b" ends at the gap between the colons, so /b is left out.
  const Case cases[] = {
      {"unset: the library's own", {"", "/lib", "/h", ""}, with({"/lib/alsa.conf"}, homeFiles)},
      {"colons, blanks and ~/",
       {"/a.conf:~/b.conf c", "/lib", "/h", ""},
       with({"/a.conf", "/h/b.conf", "c"}, homeFiles)},
      {"up to the first empty entry", {"/a::/b", "/lib", "/h", ""}, with({"/a"}, homeFiles)},
      {"an empty first entry: none", {":/a", "/lib", "/h", ""}, with({}, homeFiles)},
      {"XDG_CONFIG_HOME", {"", "/lib", "/h", "/x"}, with({"/lib/alsa.conf"}, {"/h/.asoundrc", "/x/alsa/asoundrc"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(soundConfigFiles(c.places), c.files);
  }
}

class SoundConfigSafetyTest : public ::testing::Test {
 protected:
  const testing_support::ScratchDirectory scratch{"sound-config"};
  // Must stay below scratch, from which it takes its value: members are initialised in the order
  // they are declared.
  const fs::path root = scratch.path();
};

TEST_F(SoundConfigSafetyTest, OnlyRegularFilesOfSaneSizeAreRead) {
  enum class Put { nothing, text, largest, tooLarge, fifo, endlessDevice, confWithFifo, fifoNotConf, confDirectory };
  struct Case {
    const char* what;
    Put put;
    bool safe;
  };
  const Case cases[] = {
      {"missing", Put::nothing, true},
      {"a small file", Put::text, true},
      {"a file of the largest size", Put::largest, true},
      {"a file one byte larger", Put::tooLarge, false},
      {"a FIFO", Put::fifo, false},
      {"a link to /dev/zero", Put::endlessDevice, false},
      {"a directory with a FIFO as .conf", Put::confWithFifo, false},
      {"a directory with a FIFO by another name", Put::fifoNotConf, true},
      {"a directory with a directory as .conf", Put::confDirectory, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = root / "asoundrc";
    // Nothing to remove is no error, as on the first row. Of a link it removes the link itself, so
    // /dev/zero stays untouched.
    fs::remove_all(path);
    switch (c.put) {
      case Put::nothing: break;
      case Put::text: std::ofstream(path) << "pcm.!default { type null }\n"; break;
      case Put::largest:
      case Put::tooLarge:
        std::ofstream(path).close();
        // The comparison adds 0 or 1: the largest size itself must pass, one byte more must not.
        fs::resize_file(path, static_cast<std::uintmax_t>(maxSoundConfigBytes + (c.put == Put::tooLarge)));
        break;
      // Opening a FIFO to read waits until somebody opens it to write, which nobody does here: a
      // check that simply opened the path would hang the test.
      case Put::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Put::endlessDevice: fs::create_symlink("/dev/zero", path); break;
      case Put::confWithFifo:
      case Put::fifoNotConf:
        fs::create_directory(path);
        std::ofstream(path / "10-small.conf") << "\n";
        // The two rows differ in the FIFO's name alone, so the name must decide whether the entry
        // counts.
        ASSERT_EQ(::mkfifo((path / (c.put == Put::confWithFifo ? "20-stuck.conf" : "stuck")).c_str(), 0600), 0);
        break;
      case Put::confDirectory: fs::create_directories(path / "sub.conf"); break;
    }
    // A missing file comes first in every row, so the check has to go on past it to reach the path
    // under test.
    EXPECT_EQ(soundConfigFilesSafe({(root / "missing").string(), path.string()}), c.safe);
  }
}

// Without a device node or a configuration of its own, the library's
// "default" is a card that is not there: it is not even loaded.
TEST_F(SoundConfigSafetyTest, ADeviceMayBeThereOnlyWithACardOrAConfiguration) {
  enum class Put { nothing, playbackNode, captureNode, userFile, xdgFile };
  const struct {
    const char* what;
    std::string configPath;
    Put put;
    bool mayExist;
  } cases[] = {
      {"nothing", "", Put::nothing, false},
      {"a card that plays", "", Put::playbackNode, true},
      {"a card that only records", "", Put::captureNode, false},
      {"~/.asoundrc", "", Put::userFile, true},
      {"asoundrc under XDG_CONFIG_HOME", "", Put::xdgFile, true},
      {"ALSA_CONFIG_PATH", "/any.conf", Put::nothing, true},
  };
  // The machine's own configuration would make every row true.
  bool systemConfigured = false;
  for (const char* path :
       {"/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d", "/etc/asound.conf", "/usr/etc/asound.conf"})
    systemConfigured = systemConfigured || fs::exists(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // root/xdg is not cleared, but its path is handed over in the xdgFile row alone, so it cannot
    // change another row.
    fs::remove_all(root / "home");
    fs::remove_all(root / "snd");
    fs::create_directories(root / "home");
    fs::create_directories(root / "snd");
    switch (c.put) {
      case Put::nothing: break;
      case Put::playbackNode:
      case Put::captureNode:
        std::ofstream(root / "snd" / (c.put == Put::playbackNode ? "pcmC0D0p" : "pcmC0D0c")).close();
        break;
      case Put::userFile: std::ofstream(root / "home" / ".asoundrc").close(); break;
      case Put::xdgFile:
        fs::create_directories(root / "xdg" / "alsa");
        std::ofstream(root / "xdg" / "alsa" / "asoundrc").close();
        break;
    }
    const SoundConfigPlaces places{c.configPath, "/lib", (root / "home").string(),
                                   c.put == Put::xdgFile ? (root / "xdg").string() : "", (root / "snd").string()};
    // Rows that expect true hold on a configured machine as well and are checked everywhere; those
    // that expect false are passed over there.
    if (c.mayExist || !systemConfigured) {
      EXPECT_EQ(soundDeviceMayExist(places), c.mayExist);
    }
  }
}

}  // namespace
}  // namespace machine::host
