/*
 * Turns path components into fixed 11-byte entry keys and back. splitDosPath cuts a path into
 * components, dosEntryKey pads one into a key and entryName strips the padding again; hostEntryKey
 * goes both ways to accept only names that survive the round trip. eightDotThree stands apart: it
 * shortens overlong names, where dosEntryKey refuses them.
 */
#include "machine/dos_names.h"

#include <algorithm>

namespace machine {

namespace {
constexpr std::size_t nameBytes = 8;
constexpr std::size_t extensionBytes = 3;
}  // namespace

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = upperCase(c);
  return upper;
}

bool isRefusedNameByte(char c) {
  return static_cast<unsigned char>(c) < 32 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

bool isDosNameByte(char c) {
  return !isRefusedNameByte(c) && std::string_view("*?\\/.").find(c) == std::string_view::npos;
}

std::optional<std::string> eightDotThree(std::string_view component) {
  std::string shortened;
  std::size_t nameCount = 0;
  std::size_t extensionCount = 0;
  bool inExtension = false;
  for (const char raw : component) {
    const char c = upperCase(raw);
    if (c == '.') {
      if (inExtension) return std::nullopt;
      inExtension = true;
      shortened += '.';
    } else if (!inExtension && nameCount < nameBytes) {
      shortened += c;
      ++nameCount;
    } else {
      // Without a '.', "LONGFILENAME" overflows at its ninth byte and becomes "LONGFILE.NAM".
      if (!inExtension) {
        inExtension = true;
        shortened += '.';
      }
      if (extensionCount < extensionBytes) {
        shortened += c;
        ++extensionCount;
      }
    }
  }
  return shortened;
}

// The components are views into `dosPath`, which must outlive them. Empty ones are kept: "C:\"
// gives a single empty component.
std::optional<DosPathParts> splitDosPath(std::string_view dosPath) {
  if (dosPath.size() < 3 || dosPath[1] != ':' || (dosPath[2] != '\\' && dosPath[2] != '/')) return std::nullopt;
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

std::optional<std::string> dosEntryKey(std::string_view component) {
  // The first '.' splits; a second one lands in the extension, where isDosNameByte refuses it.
  const std::size_t dot = component.find('.');
  const std::string_view name = component.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  const auto valid = [](std::string_view part) { return std::all_of(part.begin(), part.end(), isDosNameByte); };
  if (name.size() > nameBytes || extension.size() > extensionBytes || !valid(name) || !valid(extension))
    return std::nullopt;
  // Refuses an empty or blank name, and so ".TXT", "." and "..".
  if (name.find_last_not_of(' ') == std::string_view::npos) return std::nullopt;
  std::string key(name);
  key.resize(nameBytes, ' ');
  key.append(extension);
  key.resize(nameBytes + extensionBytes, ' ');
  return key;
}

std::string entryName(std::string_view key) {
  // For an all-blank part npos + 1 wraps to 0, giving an empty view.
  const auto trimmed = [](std::string_view part) { return part.substr(0, part.find_last_not_of(' ') + 1); };
  std::string name(trimmed(key.substr(0, nameBytes)));
  const std::string_view extension = trimmed(key.substr(nameBytes, extensionBytes));
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

std::optional<std::string> hostEntryKey(std::string_view hostName) {
  const std::string upper = upperCase(hostName);
  auto key = dosEntryKey(upper);
  // "MEMOS." has a valid key but is written back as "MEMOS", so it is refused.
  if (!key || entryName(*key) != upper) return std::nullopt;
  return key;
}

}  // namespace machine
