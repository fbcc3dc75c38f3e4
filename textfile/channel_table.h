#pragma once
// The numbered file channels, 1 to 255: opened by name for reading or for
// writing, read and written a whole text line at a time, and all closed
// together. Program exit closes whatever is still open.

#include <map>
#include <string>
#include <string_view>

#include "console/program_end.h"
#include "machine/files.h"
#include "textfile/text_file.h"

namespace textfile {

class ChannelTable {
 public:
  static constexpr int lowestChannel = 1;
  static constexpr int highestChannel = 255;

  // Registers closeAll as an end hook of `end`; the table must live until the program has ended.
  ChannelTable(machine::Files& files, console::ProgramEnd& end);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void openForReading(int channelNumber, std::string_view name);
  void openForWriting(int channelNumber, std::string_view name);
  std::string readLine(int channelNumber);
  bool atEnd(int channelNumber);
  void writeLine(int channelNumber, std::string_view text);
  // Flushes and closes every channel. A channel whose flush fails is closed
  // and removed before the failure is raised.
  void closeAll();

 private:
  // Normalises the name and checks the channel number is valid and free.
  NormalisedName prepareOpen(int channelNumber, std::string_view name);
  void openDevice(int channelNumber, DeviceWord device, ChannelMode mode);
  machine::FileHandle openTargetForWriting(const std::string& fullPath);
  // An open channel used in `mode`.
  TextFile& channel(int channelNumber, ChannelMode mode);
  // Closes the channel's file and removes its record; the close's error.
  machine::FileError release(int channelNumber);
  [[noreturn]] void diskFull(int channelNumber);

  machine::Files& files_;
  std::map<int, TextFile> channels_;
};

}  // namespace textfile
