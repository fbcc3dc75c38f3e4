/*
 * Keeps the drive's contents in maps keyed by canonical path. Calls given a DOS path turn it into
 * such a key with resolve; opening adds a handle that holds the key and a position, and reads,
 * writes and truncation get from handle to entry through entryFor. Each call that has a FileCall
 * kind passes through enter, which counts it and may return a scripted failure instead of a
 * success. Pending output is an ordinary entry under a hidden name until commitPending moves it
 * over its target or it is discarded.
 */
#include "machine/sim/sim_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "machine/dos_names.h"

namespace machine::sim {

SimFiles::SimFiles() {
  directories_.insert("C:");
  currentDirectories_['C'] = "";
}

// Checks each directory prefix in turn: a bad or unknown directory gives pathNotFound, a bad last
// name fileNotFound. Success does not mean that the file exists; callers still look in entries_.
// On an error the path stays empty and so matches no entry, since every key begins with a drive.
SimFiles::Resolved SimFiles::resolve(std::string_view dosPath) const {
  const auto parts = splitDosPath(dosPath);
  if (!parts) return {FileError::pathNotFound, {}};
  std::string path{parts->drive, ':'};
  if (!directories_.contains(path)) return {FileError::pathNotFound, {}};
  for (std::size_t i = 0; i + 1 < parts->components.size(); ++i) {
    const auto key = dosEntryKey(parts->components[i]);
    if (!key) return {FileError::pathNotFound, {}};
    path += '\\' + entryName(*key);
    if (!directories_.contains(path)) return {FileError::pathNotFound, {}};
  }
  const std::string_view last = parts->components.back();
  if (last.empty()) return {FileError::pathNotFound, {}};
  const auto key = dosEntryKey(last);
  if (!key) return {FileError::fileNotFound, {}};
  return {FileError::none, path + '\\' + entryName(*key)};
}

// Inserts every prefix on the way, because resolve checks each of them: C:\A\B registers C:, C:\A
// and C:\A\B. Repeats change nothing in a set. A component that has no DOS key makes value()
// throw.
void SimFiles::addDirectory(std::string_view dosPath) {
  const auto parts = splitDosPath(dosPath);
  if (!parts) throw std::invalid_argument("not a full DOS path");
  std::string path{parts->drive, ':'};
  directories_.insert(path);
  for (const auto component : parts->components) {
    if (component.empty()) continue;
    path += '\\' + entryName(dosEntryKey(component).value());
    directories_.insert(path);
  }
}

void SimFiles::addFile(std::string_view dosPath, std::string bytes) {
  const Resolved resolved = resolve(dosPath);
  if (resolved.error != FileError::none) throw std::invalid_argument("no such directory");
  // Only the bytes are replaced, so a file already marked read-only stays so.
  entries_[resolved.path].bytes = std::move(bytes);
}

// The file must have been added before; at() throws otherwise.
void SimFiles::setReadOnly(std::string_view dosPath) { entries_.at(resolve(dosPath).path).readOnly = true; }

void SimFiles::addDevice(std::string_view dosPath, std::string input) {
  addFile(dosPath, {});
  Entry& entry = entries_.at(resolve(dosPath).path);
  entry.isDevice = true;
  entry.deviceInput = std::move(input);
}

std::optional<std::string> SimFiles::fileBytes(std::string_view dosPath) const {
  const auto found = entries_.find(resolve(dosPath).path);
  if (found == entries_.end()) return std::nullopt;
  return found->second.bytes;
}

void SimFiles::setCurrentDirectory(char drive, std::optional<std::string> directory) {
  currentDirectories_[drive] = std::move(directory);
}

void SimFiles::setStandardOutput(std::optional<std::string> dosPath) {
  standardOutputPath_ = dosPath ? std::optional(resolve(*dosPath).path) : std::nullopt;
}

void SimFiles::failNext(FileCall call, FileError error, int skip) { injections_.push_back({call, skip, error}); }

// Failures are tried in the order they were added, and each is used once. One with skip 2 lets two
// calls of its kind pass, counting down to 0, and fails the third. A call that fails here returns
// at once, so later entries of the same kind do not count it.
FileError SimFiles::enter(FileCall call) {
  ++calls_[static_cast<std::size_t>(call)];
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    if (it->call != call) continue;
    if (it->skip-- > 0) continue;
    const FileError error = it->error;
    injections_.erase(it);
    return error;
  }
  return FileError::none;
}

std::optional<std::string> SimFiles::currentDirectory(char drive) {
  const auto found = currentDirectories_.find(drive);
  if (found == currentDirectories_.end()) return std::nullopt;
  return found->second;
}

// Numbers are never reused, so a closed handle cannot come to mean another file.
FileHandle SimFiles::openHandle(const std::string& path) {
  handles_[nextHandle_].path = path;
  return nextHandle_++;
}

SimFiles::Resolved SimFiles::resolveForOpen(FileCall call, std::string_view dosPath) {
  // Comes before the path is looked at, so an injected failure wins over a missing file or
  // directory.
  if (const FileError injected = enter(call); injected != FileError::none) return {injected, {}};
  Resolved resolved = resolve(dosPath);
  if (resolved.error == FileError::none && directories_.contains(resolved.path))
    resolved.error = FileError::accessDenied;
  return resolved;
}

OpenResult SimFiles::openForRead(std::string_view dosPath) {
  const Resolved resolved = resolveForOpen(FileCall::openForRead, dosPath);
  if (resolved.error != FileError::none) return {-1, resolved.error};
  if (!entries_.contains(resolved.path)) return {-1, FileError::fileNotFound};
  return {openHandle(resolved.path)};
}

OpenResult SimFiles::openForWrite(std::string_view dosPath) {
  const Resolved resolved = resolveForOpen(FileCall::openForWrite, dosPath);
  if (resolved.error != FileError::none) return {-1, resolved.error};
  const auto found = entries_.find(resolved.path);
  if (found == entries_.end()) return {-1, FileError::fileNotFound};
  if (found->second.readOnly) return {-1, FileError::accessDenied};
  return {openHandle(resolved.path)};
}

OpenResult SimFiles::create(std::string_view dosPath) {
  const Resolved resolved = resolveForOpen(FileCall::create, dosPath);
  if (resolved.error != FileError::none) return {-1, resolved.error};
  const auto found = entries_.find(resolved.path);
  if (found != entries_.end() && found->second.readOnly) return {-1, FileError::accessDenied};
  // A fresh entry drops the old contents; openForWrite, by contrast, keeps them and starts at
  // position 0.
  entries_[resolved.path] = Entry{};
  return {openHandle(resolved.path)};
}

// Null for a handle that is not open. The pointer stays valid while other entries come and go, as
// map nodes do not move.
SimFiles::Entry* SimFiles::entryFor(FileHandle handle) {
  const auto open = handles_.find(handle);
  return open == handles_.end() ? nullptr : &entries_.at(open->second.path);
}

TransferResult SimFiles::read(FileHandle handle, std::span<char> buffer) {
  if (const FileError injected = enter(FileCall::read); injected != FileError::none) return {0, injected};
  Entry* entry = entryFor(handle);
  if (!entry) return {0, FileError::accessDenied};
  if (entry->isDevice) {
    if (entry->deviceInputIndex == entry->deviceInput.size() || buffer.empty()) return {};
    buffer[0] = entry->deviceInput[entry->deviceInputIndex++];
    return {1};
  }
  std::size_t& position = handles_.at(handle).position;
  // The inner min covers a position beyond the end, left when another handle has shortened the
  // file: the count is then 0. With 10 bytes, position 8 and a buffer of 5, it is 2.
  const std::size_t count = std::min(buffer.size(), entry->bytes.size() - std::min(position, entry->bytes.size()));
  std::memcpy(buffer.data(), entry->bytes.data() + position, count);
  position += count;
  return {count};
}

TransferResult SimFiles::write(FileHandle handle, std::span<const char> bytes) {
  // Runs ahead of enter, so the hook also sees writes that are about to fail.
  if (beforeWrite_) beforeWrite_();
  if (const FileError injected = enter(FileCall::write); injected != FileError::none) return {0, injected};
  Entry* entry = entryFor(handle);
  if (!entry) return {0, FileError::accessDenied};
  std::size_t count = bytes.size();
  // The limit is cleared as it is read and so shortens one write only. A write refused above
  // leaves it set for the next.
  if (shortWrite_) count = std::min(count, *std::exchange(shortWrite_, std::nullopt));
  if (entry->isDevice) {
    entry->bytes.append(bytes.data(), count);
    return {count};
  }
  std::size_t& position = handles_.at(handle).position;
  // Grows the file only when the write passes its end; a gap before the position is filled with
  // zero bytes.
  if (entry->bytes.size() < position + count) entry->bytes.resize(position + count);
  std::memcpy(entry->bytes.data() + position, bytes.data(), count);
  position += count;
  return {count};
}

FileError SimFiles::truncate(FileHandle handle) {
  if (const FileError injected = enter(FileCall::truncate); injected != FileError::none) return injected;
  Entry* entry = entryFor(handle);
  if (!entry) return FileError::accessDenied;
  // Cuts at the handle's position and never lengthens the file.
  if (!entry->isDevice) entry->bytes.resize(std::min(entry->bytes.size(), handles_.at(handle).position));
  return FileError::none;
}

// The handle is gone even when a failure is reported, so a caller must not close it again.
FileError SimFiles::close(FileHandle handle) {
  const FileError injected = enter(FileCall::close);
  handles_.erase(handle);
  return injected;
}

bool SimFiles::isCharacterDevice(FileHandle handle) {
  const Entry* entry = entryFor(handle);
  return entry && entry->isDevice;
}

bool SimFiles::sameFile(FileHandle first, FileHandle second) {
  const auto a = handles_.find(first);
  const auto b = handles_.find(second);
  return a != handles_.end() && b != handles_.end() && a->second.path == b->second.path;
}

bool SimFiles::sameAsStandardOutput(FileHandle handle) {
  const auto open = handles_.find(handle);
  return open != handles_.end() && open->second.path == standardOutputPath_;
}

std::size_t SimFiles::pendingFiles() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) {
    return entry.first[entry.first.rfind('\\') + 1] == '.';
  }));
}

OpenResult SimFiles::createPending(std::string_view dosPath) {
  if (const FileError injected = enter(FileCall::createPending); injected != FileError::none) return {-1, injected};
  const Resolved resolved = resolve(dosPath);
  if (resolved.error != FileError::none) return {-1, resolved.error};
  if (!entries_.contains(resolved.path)) return {-1, FileError::fileNotFound};
  // A leading '.' keeps it out of reach of every DOS path.
  const std::size_t nameStart = resolved.path.rfind('\\') + 1;
  // The next handle number keeps two pending files for one target apart: for C:\OUT.TXT and handle
  // 7 the name is C:\.OUT.TXT.7. pendingFiles finds them by the dot after the last backslash.
  const std::string hidden =
      resolved.path.substr(0, nameStart) + "." + resolved.path.substr(nameStart) + "." + std::to_string(nextHandle_);
  entries_[hidden] = Entry{};
  const FileHandle handle = openHandle(hidden);
  handles_.at(handle).pendingTarget = resolved.path;
  return {handle};
}

// The entry goes first, because its key is read from the handle.
void SimFiles::removePending(FileHandle handle) {
  entries_.erase(handles_.at(handle).path);
  handles_.erase(handle);
}

// Success or failure, the handle and the hidden entry are gone afterwards; on an injected failure
// the target keeps its old contents.
FileError SimFiles::commitPending(FileHandle handle) {
  if (const FileError injected = enter(FileCall::commitPending); injected != FileError::none) {
    removePending(handle);
    return injected;
  }
  const OpenFile& file = handles_.at(handle);
  entries_[file.pendingTarget] = std::move(entries_.at(file.path));
  removePending(handle);
  return FileError::none;
}

void SimFiles::discardPending(FileHandle handle) { removePending(handle); }

}  // namespace machine::sim
