#include "textfile/channel_table.h"

#include "console/failure.h"
#include "textfile/file_failures.h"

namespace textfile {

namespace {

using console::FailureKind;
using console::raiseFailure;
using machine::FileError;

bool accepts(DeviceWord device, ChannelMode mode) {
  switch (device) {
    case DeviceWord::kybd: return mode == ChannelMode::forReading;
    case DeviceWord::com1:
    case DeviceWord::com2: return true;
    default: return mode == ChannelMode::forWriting;
  }
}

}  // namespace

ChannelTable::ChannelTable(machine::Files& files, console::ProgramEnd& end) : files_(files) {
  end.registerEndHook([this] { closeAll(); });
}

ChannelTable::~ChannelTable() {
  for (const auto& [number, file] : channels_)
    if (file.handle() >= 0) files_.close(file.handle());
}

NormalisedName ChannelTable::prepareOpen(int channelNumber, std::string_view name) {
  NormalisedName normalised = normalisePath(name, files_);
  if (channelNumber < lowestChannel || channelNumber > highestChannel)
    raiseFailure(FailureKind::badFileNameOrNumber);
  if (channels_.contains(channelNumber)) raiseFailure(FailureKind::fileAlreadyOpen);
  return normalised;
}

void ChannelTable::openDevice(int channelNumber, DeviceWord device, ChannelMode mode) {
  if (device == DeviceWord::pipe) raiseFailure(FailureKind::deviceUnavailable);
  if (!accepts(device, mode)) raiseFailure(FailureKind::badFileMode);
  // A serial port takes one channel at a time.
  for (const auto& [number, file] : channels_)
    if (file.device() == device) raiseFailure(FailureKind::fileAlreadyOpen);
  channels_.try_emplace(channelNumber, files_, mode, device);
}

void ChannelTable::openForReading(int channelNumber, std::string_view name) {
  NormalisedName normalised = prepareOpen(channelNumber, name);
  if (normalised.device != DeviceWord::none) return openDevice(channelNumber, normalised.device, ChannelMode::forReading);
  const machine::OpenResult opened = files_.openForRead(normalised.fullPath);
  if (opened.error != FileError::none) raiseFailure(failureFor(opened.error, FileStep::openingForReading));
  channels_.try_emplace(channelNumber, files_, ChannelMode::forReading, std::move(normalised.fullPath), opened.handle);
}

void ChannelTable::openForWriting(int channelNumber, std::string_view name) {
  NormalisedName normalised = prepareOpen(channelNumber, name);
  if (normalised.device != DeviceWord::none) return openDevice(channelNumber, normalised.device, ChannelMode::forWriting);
  for (const auto& [number, file] : channels_)
    if (file.fullPath() == normalised.fullPath) raiseFailure(FailureKind::fileAlreadyOpen);
  const machine::FileHandle handle = openTargetForWriting(normalised.fullPath);
  channels_.try_emplace(channelNumber, files_, ChannelMode::forWriting, std::move(normalised.fullPath), handle);
}

machine::FileHandle ChannelTable::openTargetForWriting(const std::string& fullPath) {
  // An existing file keeps its contents until the first flush cuts it.
  const machine::OpenResult existing = files_.openForWrite(fullPath);
  if (existing.error == FileError::none) return existing.handle;
  if (existing.error != FileError::fileNotFound) raiseFailure(failureFor(existing.error, FileStep::openingForWriting));
  const machine::OpenResult created = files_.create(fullPath);
  if (created.error != FileError::none) raiseFailure(failureFor(created.error, FileStep::creating));
  files_.close(created.handle);
  const machine::OpenResult reopened = files_.openForWrite(fullPath);
  if (reopened.error != FileError::none) raiseFailure(failureFor(reopened.error, FileStep::reopening));
  return reopened.handle;
}

TextFile& ChannelTable::channel(int channelNumber, ChannelMode mode) {
  const auto found = channels_.find(channelNumber);
  if (found == channels_.end()) raiseFailure(FailureKind::badFileNameOrNumber);
  if (found->second.mode() != mode) raiseFailure(FailureKind::badFileMode);
  // The device words stand for hardware this machine does not have.
  if (found->second.device() != DeviceWord::none) raiseFailure(FailureKind::deviceUnavailable);
  return found->second;
}

std::string ChannelTable::readLine(int channelNumber) { return channel(channelNumber, ChannelMode::forReading).readLine(); }

bool ChannelTable::atEnd(int channelNumber) { return channel(channelNumber, ChannelMode::forReading).atEnd(); }

void ChannelTable::writeLine(int channelNumber, std::string_view text) {
  if (!channel(channelNumber, ChannelMode::forWriting).writeLine(text)) diskFull(channelNumber);
}

FileError ChannelTable::release(int channelNumber) {
  const auto found = channels_.find(channelNumber);
  const machine::FileHandle handle = found->second.handle();
  channels_.erase(found);
  return handle >= 0 ? files_.close(handle) : FileError::none;
}

void ChannelTable::diskFull(int channelNumber) {
  // What was stored stays in the file; the channel is gone.
  release(channelNumber);
  raiseFailure(FailureKind::diskFull);
}

void ChannelTable::closeAll() {
  while (!channels_.empty()) {
    const int channelNumber = channels_.begin()->first;
    TextFile& file = channels_.begin()->second;
    if (file.isWritingDiskFile()) {
      bool stored = false;
      try {
        stored = file.flushBuffer();
      } catch (const console::RunFailure&) {
        release(channelNumber);
        throw;
      }
      if (!stored) diskFull(channelNumber);
    }
    if (const FileError error = release(channelNumber); error != FileError::none)
      raiseFailure(failureFor(error, FileStep::transferring));
  }
}

}  // namespace textfile
