#include "tools/dos_file_copier.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos_names.h"
#include "runtime/failure.h"
#include "textfile/dos_path.h"

namespace tools {
namespace {

using machine::FileError;

constexpr std::size_t blockBytes = 32768;

// The full DOS path of a disk file; none for a name DOS refuses or a device word.
std::optional<std::string> diskPath(std::string_view name, machine::Files& files) {
  try {
    textfile::NormalisedName normalised = textfile::normalisePath(name, files);
    if (normalised.device != textfile::DeviceWord::none) return std::nullopt;
    return std::move(normalised.fullPath);
  } catch (const runtime::RunFailure&) {
    return std::nullopt;
  }
}

// The directory entries a path runs through, so that "A.", "A" and "A  " or
// "X/A" and "X\A" are seen as one file.
std::optional<std::vector<std::string>> entryKeys(std::string_view dosPath) {
  const auto parts = machine::splitDosPath(dosPath);
  if (!parts) return std::nullopt;
  std::vector<std::string> keys{std::string(1, parts->drive)};
  for (const std::string_view component : parts->components) {
    auto key = machine::dosEntryKey(component);
    if (!key) return std::nullopt;
    keys.push_back(std::move(*key));
  }
  return keys;
}

bool sameNames(std::string_view a, std::string_view b) {
  const auto keysA = entryKeys(a);
  const auto keysB = entryKeys(b);
  return keysA && keysB ? *keysA == *keysB : a == b;
}

CopyResult sourceFailure(FileError error) {
  return error == FileError::accessDenied || error == FileError::sharingViolation ? CopyResult::sourceUnreadable
                                                                                  : CopyResult::sourceMissing;
}

CopyResult targetFailure(FileError error) {
  return error == FileError::diskFull ? CopyResult::diskFull : CopyResult::targetNotWritten;
}

class OpenFile {
 public:
  OpenFile(machine::Files& files, machine::FileHandle handle) : files_(files), handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }
  machine::FileHandle handle() const { return handle_; }
  FileError close() {
    if (handle_ < 0) return FileError::none;
    const FileError error = files_.close(handle_);
    handle_ = -1;
    return error;
  }

 private:
  machine::Files& files_;
  machine::FileHandle handle_;
};

bool endsInSeparator(std::string_view dosPath) { return dosPath.ends_with('\\') || dosPath.ends_with('/'); }

std::string_view lastComponent(std::string_view dosPath) { return dosPath.substr(dosPath.find_last_of("\\/") + 1); }

struct TargetOpening {
  CopyResult result = CopyResult::copied;
  FileError error = FileError::none;
  machine::FileHandle handle = -1;
};

// The file to copy onto, open and emptied. An existing one is written over
// where it stands, under its own name; a new one gets the upper-case name.
// The source itself is refused before it is cut: by its name before
// anything is opened, and under another name (a hard link) once the target
// is open, before the truncation.
TargetOpening openTarget(machine::Files& files, const OpenFile& source, std::string_view sourcePath,
                         const std::string& targetPath) {
  if (sameNames(sourcePath, targetPath)) return {CopyResult::ontoItself};
  machine::OpenResult opened = files.openForWrite(targetPath);
  if (opened.error == FileError::fileNotFound) opened = files.create(targetPath);
  if (opened.error == FileError::none && files.sameFile(opened.handle, source.handle())) {
    files.close(opened.handle);
    return {CopyResult::ontoItself};
  }
  if (opened.error == FileError::none) opened.error = files.truncate(opened.handle);
  if (opened.error == FileError::none) return {CopyResult::copied, FileError::none, opened.handle};
  if (opened.handle >= 0) files.close(opened.handle);
  return {targetFailure(opened.error), opened.error};
}

// Moves every byte of `from` to `to`.
CopyResult transfer(machine::Files& files, const OpenFile& from, const OpenFile& to) {
  std::vector<char> block(blockBytes);
  for (;;) {
    const machine::TransferResult read = files.read(from.handle(), block);
    if (read.error != FileError::none) return sourceFailure(read.error);
    if (read.bytes == 0) return CopyResult::copied;
    const machine::TransferResult written = files.write(to.handle(), std::span<const char>(block.data(), read.bytes));
    if (written.bytes < read.bytes)
      return written.error == FileError::none ? CopyResult::diskFull : targetFailure(written.error);
  }
}

}  // namespace

CopyResult DosFileCopier::copy(std::string_view source, std::string_view target) {
  const auto sourcePath = diskPath(source, files_);
  if (!sourcePath) return CopyResult::sourceMissing;
  const machine::OpenResult opened = files_.openForRead(*sourcePath);
  if (opened.error != FileError::none) return sourceFailure(opened.error);
  OpenFile from(files_, opened.handle);

  auto targetPath = diskPath(target, files_);
  if (!targetPath) return CopyResult::targetNotWritten;
  // A directory takes the file under the source's own name: one written with
  // a closing '\', and one that is refused as a file and so may be a directory.
  const std::string_view fileName = lastComponent(*sourcePath);
  if (endsInSeparator(*targetPath)) targetPath->append(fileName);
  TargetOpening opening = openTarget(files_, from, *sourcePath, *targetPath);
  if (opening.error == FileError::accessDenied) {
    const auto inside = diskPath(std::string(target) + "\\" + std::string(fileName), files_);
    if (inside) opening = openTarget(files_, from, *sourcePath, *inside);
  }
  if (opening.result != CopyResult::copied) return opening.result;
  OpenFile to(files_, opening.handle);

  const CopyResult result = transfer(files_, from, to);
  const FileError closed = to.close();
  if (result != CopyResult::copied) return result;
  return closed == FileError::none ? CopyResult::copied : targetFailure(closed);
}

}  // namespace tools
