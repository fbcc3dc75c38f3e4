/*
 * Turns a caller's file name into a device word or a full path with a drive. Device words are
 * tried first; otherwise the path starts at the root or from the drive's current directory, and
 * the name's components are then applied one by one. PathBuilder holds the growing text and the
 * offset of each component, so the directories must go in before the caller's components for ".."
 * to climb through them.
 */
#include "textfile/dos_path.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "machine/dos_names.h"
#include "runtime/failure.h"

namespace textfile {

namespace {

using runtime::FailureKind;
using runtime::raiseFailure;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

DeviceWord deviceWordOf(std::string_view name) {
  // The colon must be the fifth byte: "COM1:" is a device, as is "com1:9600", whose tail is
  // dropped, while plain "COM1" goes on as a file name.
  if (name.size() < 5 || name[4] != ':') return DeviceWord::none;
  static constexpr std::array<std::pair<std::string_view, DeviceWord>, 9> words{{
      {"KYBD", DeviceWord::kybd},
      {"SCRN", DeviceWord::scrn},
      {"CONS", DeviceWord::cons},
      {"COM1", DeviceWord::com1},
      {"COM2", DeviceWord::com2},
      {"LPT1", DeviceWord::lpt1},
      {"LPT2", DeviceWord::lpt2},
      {"LPT3", DeviceWord::lpt3},
      {"PIPE", DeviceWord::pipe},
  }};
  const std::string word = machine::upperCase(name.substr(0, 4));
  for (const auto& [text, device] : words)
    if (word == text) return device;
  return DeviceWord::none;
}

// The full path as it is built, in a buffer of maxFullPathBytes, with the
// start of every component so that ".." can take the last one back.
constexpr std::string_view notADosName = "not a name DOS accepts";

class PathBuilder {
 public:
  explicit PathBuilder(char drive) : text_{drive, ':'} {}

  void append(char c) {
    // Checked before the byte is added, so a path of exactly 129 bytes passes and the 130th
    // raises. The drive and colon count too.
    if (text_.size() == maxFullPathBytes) raiseFailure(FailureKind::badFileName, {{}, "a path longer than DOS takes"});
    text_ += c;
  }

  // A directory the operating system reported: taken as it is.
  void addKnownComponent(std::string_view component) {
    starts_.push_back(text_.size());
    for (const char c : component) append(c);
    append('\\');
  }

  // One component as the caller wrote it, with the separator that ended it
  // (none for the last).
  void addComponent(std::string_view component, char separator, bool isLast) {
    for (const char c : component)
      if (machine::isRefusedNameByte(c) || (isLast && (c == '*' || c == '?')))
        raiseFailure(FailureKind::badFileName, {{}, std::string(notADosName)});
    if (component == ".") return;
    if (component == "..") {
      if (starts_.empty()) raiseFailure(FailureKind::badFileName, {{}, "a path above the start directory"});
      // With "C:\A\B\" the starts are 3 and 5, so ".." cuts the text to 5 bytes, "C:\A\", keeping
      // the separator the next component needs.
      text_.resize(starts_.back());
      starts_.pop_back();
      return;
    }
    const std::optional<std::string> shortened = machine::eightDotThree(component);
    // "." and ".." have already returned, so a leading dot here means a name such as ".TXT".
    if (!shortened || (!component.empty() && component.front() == '.'))
      raiseFailure(FailureKind::badFileName, {{}, std::string(notADosName)});
    starts_.push_back(text_.size());
    for (const char c : *shortened) append(c);
    // The caller's own separator is kept, so "/" and "\" can mix in the result.
    if (!isLast) append(separator);
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  // Ascending offsets into text_, one per component still in the path; empty means the root, where
  // ".." raises.
  std::vector<std::size_t> starts_;
};

}  // namespace

NormalisedName normalisePath(std::string_view name, machine::Files& files) {
  if (const DeviceWord device = deviceWordOf(name); device != DeviceWord::none) return {device, {}};
  if (name.empty()) raiseFailure(FailureKind::badFileNameOrNumber, {{}, "no file named"});

  char drive = files.currentDrive();
  if (name.size() >= 2 && name[1] == ':') {
    drive = machine::upperCase(name[0]);
    name.remove_prefix(2);
  }
  PathBuilder path(drive);
  // "C:\X" starts at the root, but "C:X" continues from the current directory of C.
  if (!name.empty() && isSeparator(name.front())) {
    path.append(name.front());
    name.remove_prefix(1);
  } else {
    const auto directory = files.currentDirectory(drive);
    if (!directory) raiseFailure(FailureKind::deviceUnavailable, {{}, "no such drive"});
    path.append('\\');
    std::string_view rest = *directory;
    // An empty directory adds nothing and leaves the path at the root.
    while (!rest.empty()) {
      const std::size_t end = rest.find('\\');
      path.addKnownComponent(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  for (;;) {
    const std::size_t end = name.find_first_of("\\/");
    if (end == std::string_view::npos) {
      path.addComponent(name, 0, true);
      break;
    }
    path.addComponent(name.substr(0, end), name[end], false);
    name.remove_prefix(end + 1);
  }
  return {DeviceWord::none, path.take()};
}

}  // namespace textfile
