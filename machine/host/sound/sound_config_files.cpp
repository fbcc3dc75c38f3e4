#include "machine/host/sound/sound_config_files.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace machine::host {
namespace {

// The library's own configuration loads these, as well as the user's files.
constexpr const char* systemConfigFiles[] = {"/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d",
                                             "/etc/asound.conf", "/usr/etc/asound.conf"};

std::string userFile(const SoundConfigPlaces& places, std::string_view name) {
  if (name.starts_with("~/")) return places.home + std::string(name.substr(1));
  return std::string(name);
}

bool safeFile(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_size <= maxSoundConfigBytes; }

// Calls `visit` with each entry name of `path` until it returns true; false when none did.
template <typename Visit>
bool anyEntry(const std::string& path, Visit visit) {
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
  if (!directory) return false;
  while (const dirent* entry = ::readdir(directory.get()))
    if (visit(std::string_view(entry->d_name))) return true;
  return false;
}

// A directory's entries that the library loads.
bool loadedConfiguration(std::string_view name) { return name.size() > 5 && name.ends_with(".conf"); }

// An unreadable directory is safe: the library reads nothing there either.
bool safeDirectory(const std::string& path) {
  return !anyEntry(path, [&path](std::string_view name) {
    struct stat status {};
    const std::string entryPath = path + "/" + std::string(name);
    return loadedConfiguration(name) && ::stat(entryPath.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
           !safeFile(status);
  });
}

// The files the library's own configuration loads besides itself: the system's and the user's.
void addLoadedFiles(const SoundConfigPlaces& places, std::vector<std::string>& paths) {
  paths.insert(paths.end(), std::begin(systemConfigFiles), std::end(systemConfigFiles));
  paths.push_back(places.home + "/.asoundrc");
  paths.push_back(userFile(places, places.xdgConfigHome.empty() ? "~/.config" : places.xdgConfigHome) +
                  "/alsa/asoundrc");
}

}  // namespace

std::vector<std::string> soundConfigFiles(const SoundConfigPlaces& places) {
  std::vector<std::string> paths;
  if (places.configPath.empty()) paths.push_back(places.configDirectory + "/alsa.conf");
  // As the library reads the list: up to its first empty entry.
  std::string_view rest = places.configPath;
  for (std::size_t end; !rest.empty() && (end = rest.find_first_of(": ")) != 0;) {
    paths.push_back(userFile(places, rest.substr(0, end)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  addLoadedFiles(places, paths);
  return paths;
}

bool soundDeviceMayExist(const SoundConfigPlaces& places) {
  if (!places.configPath.empty()) return true;
  const bool card = anyEntry(places.deviceDirectory,
                             [](std::string_view name) { return name.starts_with("pcmC") && name.ends_with("p"); });
  if (card) return true;
  std::vector<std::string> paths;
  addLoadedFiles(places, paths);
  for (const std::string& path : paths) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;
    if (!S_ISDIR(status.st_mode) || anyEntry(path, loadedConfiguration)) return true;
  }
  return false;
}

bool soundConfigFilesSafe(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;  // missing: nothing to read
    if (S_ISDIR(status.st_mode) ? !safeDirectory(path) : !safeFile(status)) return false;
  }
  return true;
}

SoundConfigPlaces soundConfigPlacesOfProcess() {
  SoundConfigPlaces places;
  if (const char* path = std::getenv("ALSA_CONFIG_PATH")) places.configPath = path;
  if (const char* home = std::getenv("HOME")) {
    places.home = home;
  } else if (const passwd* user = ::getpwuid(::getuid())) {
    places.home = user->pw_dir;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) places.xdgConfigHome = xdg;
  return places;
}

}  // namespace machine::host
