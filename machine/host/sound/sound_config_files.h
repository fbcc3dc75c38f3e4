#pragma once
// The files ALSA reads its configuration from by name, looked at before the
// library reads them: a FIFO there would hold the sound thread for ever, and
// a device (/dev/zero) or a huge file would make the library read, and grow,
// without end. The speaker opens no device unless every one of them is safe.

#include <cstdint>
#include <string>
#include <vector>

namespace machine::host {

inline constexpr std::int64_t maxSoundConfigBytes = 1 << 20;  // the library's own alsa.conf is some 10 KB

struct SoundConfigPlaces {
  std::string configPath;                    // ALSA_CONFIG_PATH: files parted by colons or blanks; empty when unset
  std::string configDirectory;               // where the library's own alsa.conf stands
  std::string home;                          // what a leading "~/" stands for
  std::string xdgConfigHome;                 // XDG_CONFIG_HOME; empty when unset
  std::string deviceDirectory = "/dev/snd";  // the sound cards' device nodes
};

// ALSA_CONFIG_PATH's files (the library's alsa.conf when it is empty), then
// those the standard configuration loads: the system's asound.conf and the
// user's ~/.asoundrc and asoundrc under XDG_CONFIG_HOME (~/.config).
std::vector<std::string> soundConfigFiles(const SoundConfigPlaces& places);

// A device the library could open as "default" may be there: a sound card
// that plays (a pcmC*D*p node), or a configuration beyond the library's own
// (ALSA_CONFIG_PATH, or one of the files above that exists), which may name
// any device. Without either, "default" is a card that is not there.
bool soundDeviceMayExist(const SoundConfigPlaces& places);

// Each path is missing, a regular file of at most maxSoundConfigBytes (links
// followed), or a directory whose `.conf` entries, which the library loads,
// are such files.
bool soundConfigFilesSafe(const std::vector<std::string>& paths);

// The places of this process, from its environment; the library's own
// directory is the library's to tell, once it is loaded.
SoundConfigPlaces soundConfigPlacesOfProcess();

}  // namespace machine::host
