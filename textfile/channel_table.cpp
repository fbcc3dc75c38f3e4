/*
 * Keeps the map from channel numbers to open text files and takes each channel from open through
 * line transfers to close. An open normalises the name, checks the number, then records a device
 * or opens a disk file and hands its handle to the map. Reads and writes find their file through
 * channel(), and aboutFile names that file in a failure. Closing a channel ends in release, which
 * erases the record before it closes, commits or discards the file, so whatever is needed
 * afterwards must be copied out first.
 */
#include "textfile/channel_table.h"

#include "runtime/failure.h"
#include "textfile/file_failures.h"

namespace textfile {

namespace {

using machine::FileError;
using runtime::FailureKind;
using runtime::raiseFailure;

// A channel's file as the cause of a failure names it: its path from drive C:'s root, the start directory.
std::string shownName(std::string_view fullPath) {
  // "C:\DATA\A.TXT" is shown as "DATA\A.TXT"; a path that does not begin with this root is shown
  // whole.
  constexpr std::string_view root = "C:\\";
  return std::string(fullPath.starts_with(root) ? fullPath.substr(root.size()) : fullPath);
}

// Runs `action` on `file`; a failure it raises is about that file.
template <class Action>
decltype(auto) aboutFile(const TextFile& file, Action&& action) {
  try {
    return action();
  } catch (runtime::RunFailure& failure) {
    // A subject set closer to the cause is kept. The failure is caught by reference, so the
    // rethrow carries the name added here.
    if (failure.cause.subject.empty()) failure.cause.subject = shownName(file.fullPath());
    throw;
  }
}

// The keyboard can only be read, the serial ports go both ways, and the remaining words can only
// be written. The pipe never gets this far, since openDevice refuses it first.
bool accepts(DeviceWord device, ChannelMode mode) {
  switch (device) {
    case DeviceWord::kybd: return mode == ChannelMode::forReading;
    case DeviceWord::com1:
    case DeviceWord::com2: return true;
    default: return mode == ChannelMode::forWriting;
  }
}

}  // namespace

// Treats what is still open as an unfinished run: pending output is discarded, closeChannel's
// flush is skipped, and errors that release returns are dropped rather than raised.
ChannelTable::~ChannelTable() {
  while (!channels_.empty()) release(channels_.begin()->first, false);
}

NormalisedName ChannelTable::prepareOpen(int channelNumber, std::string_view name) {
  // Comes before the number checks, so a failure over the name is raised ahead of one over the
  // channel number.
  NormalisedName normalised = normalisePath(name, files_);
  if (channelNumber < lowestChannel || channelNumber > highestChannel) raiseFailure(FailureKind::badFileNameOrNumber);
  if (channels_.contains(channelNumber)) raiseFailure(FailureKind::fileAlreadyOpen);
  return normalised;
}

void ChannelTable::openDevice(int channelNumber, DeviceWord device, ChannelMode mode) {
  if (device == DeviceWord::pipe)
    raiseFailure(FailureKind::deviceUnavailable, {{}, "a device this machine does not have"});
  if (!accepts(device, mode))
    raiseFailure(
        FailureKind::badFileMode,
        {{}, mode == ChannelMode::forReading ? "a device that cannot be read" : "a device that cannot be written"});
  // A serial port takes one channel at a time.
  for (const auto& [number, file] : channels_)
    if (file.device() == device) raiseFailure(FailureKind::fileAlreadyOpen, {{}, "a device already in use"});
  // The open succeeds, but channel() then refuses each read or write on the device with
  // deviceUnavailable.
  channels_.try_emplace(channelNumber, files_, serveStopRequests_, mode, device);
}

void ChannelTable::openForReading(int channelNumber, std::string_view name) {
  runtime::aboutSubject(name, [&] { openReading(channelNumber, name); });
}

void ChannelTable::openForWriting(int channelNumber, std::string_view name) {
  runtime::aboutSubject(name, [&] { openWriting(channelNumber, name); });
}

void ChannelTable::openReading(int channelNumber, std::string_view name) {
  NormalisedName normalised = prepareOpen(channelNumber, name);
  if (normalised.device != DeviceWord::none)
    return openDevice(channelNumber, normalised.device, ChannelMode::forReading);
  const machine::OpenResult opened = files_.openForRead(normalised.fullPath);
  if (opened.error != FileError::none) failOpen(opened.error, FileStep::openingForReading);
  // The handle is not in the map yet, so a refusal has to close it before raising.
  refuseStandardOutput(opened.handle, FileStep::openingForReading);
  channels_.try_emplace(channelNumber, files_, serveStopRequests_, ChannelMode::forReading,
                        std::move(normalised.fullPath), opened.handle);
}

void ChannelTable::openWriting(int channelNumber, std::string_view name) {
  NormalisedName normalised = prepareOpen(channelNumber, name);
  if (normalised.device != DeviceWord::none)
    return openDevice(channelNumber, normalised.device, ChannelMode::forWriting);
  // Catches the same path before the disk is touched. The same file under a different name can
  // only be found once there is a handle to compare, in refuseOpenChannelFile.
  for (const auto& [number, file] : channels_)
    if (file.fullPath() == normalised.fullPath) raiseFailure(FailureKind::fileAlreadyOpen, {{}, "the file being read"});
  bool stoodBefore = false;
  const machine::FileHandle target = openTargetForWriting(normalised.fullPath, stoodBefore);
  // Nothing earlier needs protecting when the file is new or the target is a character device, so
  // output goes straight to this handle.
  if (!stoodBefore || files_.isCharacterDevice(target)) {
    channels_.try_emplace(channelNumber, files_, serveStopRequests_, ChannelMode::forWriting,
                          std::move(normalised.fullPath), target);
    return;
  }
  // For an earlier file this handle served only to prove that it can be opened for writing and
  // passes the checks. The output goes to the pending file instead.
  files_.close(target);
  const machine::OpenResult pending = files_.createPending(normalised.fullPath);
  if (pending.error != FileError::none) failOpen(pending.error, FileStep::creating);
  // The final true marks the channel as pending, which later makes release commit or discard the
  // file instead of simply closing it.
  channels_.try_emplace(channelNumber, files_, serveStopRequests_, ChannelMode::forWriting,
                        std::move(normalised.fullPath), pending.handle, true);
}

machine::FileHandle ChannelTable::openTargetForWriting(const std::string& fullPath, bool& stoodBefore) {
  const machine::OpenResult existing = files_.openForWrite(fullPath);
  // Tells openWriting whether an earlier file needs protecting; it is set before any check can
  // raise.
  stoodBefore = existing.error == FileError::none;
  if (stoodBefore) {
    refuseStandardOutput(existing.handle, FileStep::openingForWriting);
    refuseOpenChannelFile(existing.handle);
    return existing.handle;
  }
  // Only a missing file leads to creation; any other error ends the open, so a file that exists
  // but cannot be opened is not created over.
  if (existing.error != FileError::fileNotFound) failOpen(existing.error, FileStep::openingForWriting);
  const machine::OpenResult created = files_.create(fullPath);
  if (created.error != FileError::none) failOpen(created.error, FileStep::creating);
  // The new file is closed and opened again, so the handle returned comes from openForWrite on
  // both paths.
  files_.close(created.handle);
  const machine::OpenResult reopened = files_.openForWrite(fullPath);
  if (reopened.error != FileError::none) failOpen(reopened.error, FileStep::reopening);
  return reopened.handle;
}

void ChannelTable::failOpen(FileError error, FileStep step) {
  // An open that a stop request cut short (the file services were putting
  // back an unfinished commit) ends the program on its normal way.
  serveStopRequests_();
  raiseFileFailure(files_, error, step);
}

void ChannelTable::refuseStandardOutput(machine::FileHandle handle, FileStep step) {
  if (!files_.sameAsStandardOutput(handle)) return;
  // Closed before raising, because no channel owns the handle yet and nothing else would close it.
  files_.close(handle);
  raiseFailure(failureFor(FileError::sharingViolation, step), {{}, "standard output goes into this file"});
}

void ChannelTable::refuseOpenChannelFile(machine::FileHandle handle) {
  for (const auto& [number, file] : channels_) {
    // Channels with a negative handle have no open file to compare.
    if (file.handle() < 0 || !files_.sameFile(handle, file.handle())) continue;
    files_.close(handle);
    raiseFailure(FailureKind::fileAlreadyOpen, {{}, "the file being read, under another name"});
  }
}

TextFile& ChannelTable::channel(int channelNumber, ChannelMode mode) {
  // Checks run in the order number, mode, device: writing to a device opened for reading raises
  // badFileMode, not deviceUnavailable. The reference returned is valid until release erases the
  // entry.
  const auto found = channels_.find(channelNumber);
  if (found == channels_.end()) raiseFailure(FailureKind::badFileNameOrNumber);
  if (found->second.mode() != mode) raiseFailure(FailureKind::badFileMode);
  // The device words stand for hardware this machine does not have.
  if (found->second.device() != DeviceWord::none)
    raiseFailure(FailureKind::deviceUnavailable, {{}, "a device this machine does not have"});
  return found->second;
}

std::string_view ChannelTable::readLine(int channelNumber) {
  TextFile& file = channel(channelNumber, ChannelMode::forReading);
  return aboutFile(file, [&] { return file.readLine(); });
}

bool ChannelTable::atEnd(int channelNumber) {
  TextFile& file = channel(channelNumber, ChannelMode::forReading);
  return aboutFile(file, [&] { return file.atEnd(); });
}

void ChannelTable::writeLine(int channelNumber, std::string_view text) {
  TextFile& file = channel(channelNumber, ChannelMode::forWriting);
  // False means the disk is full; other failures arrive as exceptions. diskFull removes the
  // channel before raising, so a further write to this number raises badFileNameOrNumber.
  if (!aboutFile(file, [&] { return file.writeLine(text); })) diskFull(channelNumber);
}

std::span<char> ChannelTable::lineRoom(int channelNumber, std::size_t sizeBytes) {
  return channel(channelNumber, ChannelMode::forWriting).lineRoom(sizeBytes);
}

void ChannelTable::commitLine(int channelNumber) {
  TextFile& file = channel(channelNumber, ChannelMode::forWriting);
  if (!aboutFile(file, [&] { return file.commitLine(); })) diskFull(channelNumber);
}

// The channel must exist, as the lookup is not checked. Nothing is flushed here; closeChannel does
// that beforehand.
FileError ChannelTable::release(int channelNumber, bool runFinished) {
  const auto found = channels_.find(channelNumber);
  // Handle and pending state are copied out because the erase destroys the record. Erasing first
  // also means the channel is gone even when the close or commit reports an error.
  const machine::FileHandle handle = found->second.handle();
  const bool pending = found->second.isPending();
  channels_.erase(found);
  if (handle < 0) return FileError::none;
  if (!pending) return files_.close(handle);
  if (runFinished) return files_.commitPending(handle);
  files_.discardPending(handle);
  return FileError::none;
}

void ChannelTable::diskFull(int channelNumber) {
  // Built before release, which destroys the record that holds the path.
  runtime::FailureCause cause{shownName(channels_.at(channelNumber).fullPath()),
                              fileErrorReason(files_, FileError::diskFull)};
  // What was stored is kept, unless it would replace an earlier file.
  release(channelNumber, false);
  raiseFailure(FailureKind::diskFull, std::move(cause));
}

void ChannelTable::closeChannel(int channelNumber, bool runFinished) {
  TextFile& file = channels_.at(channelNumber);
  // Copied now because the failure at the end is raised after release has erased the record.
  const std::string name = shownName(file.fullPath());
  // Pending output of an unfinished run is about to be discarded, so it is not flushed. Output
  // going straight into a new file is flushed even then, to keep what was written.
  if (file.isWritingDiskFile() && (runFinished || !file.isPending())) {
    bool stored = false;
    try {
      stored = aboutFile(file, [&] { return file.flushBuffer(); });
    } catch (const runtime::RunFailure&) {
      // Releasing as unfinished keeps partial output from replacing the earlier file, and takes
      // the channel out so that a later closeEvery does not meet it again.
      release(channelNumber, false);
      throw;
    }
    if (!stored) diskFull(channelNumber);
  }
  if (const FileError error = release(channelNumber, runFinished); error != FileError::none) {
    // A commit that a stop request cut short has put the earlier file back:
    // the program ends on its normal way, not in the failure message.
    serveStopRequests_();
    runtime::aboutSubject(name, [&] { raiseFileFailure(files_, error, FileStep::transferring); });
  }
}

// Goes from the lowest number up and stops at the first failure. If channels 1, 2 and 3 are open
// and 2 fails, 1 is already closed or committed, 2 is removed, and 3 stays open for a later
// abandonAll or the destructor.
void ChannelTable::closeEvery(bool runFinished) {
  while (!channels_.empty()) closeChannel(channels_.begin()->first, runFinished);
}

void ChannelTable::closeAll() { closeEvery(true); }

// Can still raise, since output that is not pending is flushed and closed here too.
void ChannelTable::abandonAll() { closeEvery(false); }

}  // namespace textfile
