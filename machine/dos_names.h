#pragma once
// How the file services read a full DOS path: the drive, the components,
// and the 11-byte directory entry a component names. DOS keeps a name as 8
// name bytes and 3 extension bytes padded with blanks, so "MEMOS.",
// "MEMOS" and "MEMOS  " name one entry, and "AB.TX " the entry "AB.TX".

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct DosPathParts {
  char drive = 0;
  std::vector<std::string_view> components;  // directories, then the file name
};

// "D:\A\B" or "D:/A/B"; none for a path that is not rooted on a drive.
inline std::optional<DosPathParts> splitDosPath(std::string_view dosPath) {
  if (dosPath.size() < 3 || dosPath[1] != ':' || (dosPath[2] != '\\' && dosPath[2] != '/'))
    return std::nullopt;
  DosPathParts parts{dosPath[0], {}};
  std::string_view rest = dosPath.substr(3);
  for (;;) {
    const std::size_t end = rest.find_first_of("\\/");
    parts.components.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return parts;
}

inline bool isDosNameByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 32 && std::string_view("\"+,:;<=>[]|*?\\/.").find(c) == std::string_view::npos;
}

// The 11-byte entry key a component names; none when it can name no entry.
inline std::optional<std::string> dosEntryKey(std::string_view component) {
  const std::size_t dot = component.find('.');
  const std::string_view name = component.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  const auto valid = [](std::string_view part) { return std::all_of(part.begin(), part.end(), isDosNameByte); };
  if (name.size() > 8 || extension.size() > 3 || !valid(name) || !valid(extension)) return std::nullopt;
  if (name.find_last_not_of(' ') == std::string_view::npos) return std::nullopt;
  std::string key(name);
  key.resize(8, ' ');
  key.append(extension);
  key.resize(11, ' ');
  return key;
}

// The name written for an entry key: "NAME.EXT", or "NAME" without extension.
inline std::string entryName(std::string_view key) {
  const auto trimmed = [](std::string_view part) { return part.substr(0, part.find_last_not_of(' ') + 1); };
  std::string name(trimmed(key.substr(0, 8)));
  const std::string_view extension = trimmed(key.substr(8, 3));
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

// The key a host directory entry is seen under: its name with a-z taken as
// A-Z, when that is an 8.3 name written without padding. Other entries are
// not seen at all.
inline std::optional<std::string> hostEntryKey(std::string_view hostName) {
  std::string upper(hostName);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto key = dosEntryKey(upper);
  if (!key || entryName(*key) != upper) return std::nullopt;
  return key;
}

}  // namespace machine
