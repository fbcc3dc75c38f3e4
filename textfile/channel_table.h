#pragma once
// The numbered file channels, 1 to 255: opened by name for reading or for
// writing, read and written a whole text line at a time, and all closed
// together. Program exit closes whatever is still open.
//
// Output that would replace an earlier disk file is written to a pending
// file beside it, which takes the file's name when the run closes its
// channels normally (closeAll). A run that does not get there (program exit
// after a failure, a break or a signal: abandonAll) leaves the earlier file
// exactly as it was. Where no file stood, the open creates it and the output
// goes straight into it, so it keeps every byte stored, whatever ends the run.

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "machine/files.h"
#include "textfile/file_failures.h"
#include "textfile/text_file.h"

namespace textfile {

class ChannelTable {
 public:
  static constexpr int lowestChannel = 1;
  static constexpr int highestChannel = 255;

  // `serveStopRequests` runs before every block a channel reads or writes,
  // so that no transfer, however long, holds a stop request up. Whoever owns
  // the table runs abandonAll on the way out of the program.
  ChannelTable(machine::Files& files, std::function<void()> serveStopRequests)
      : files_(files), serveStopRequests_(std::move(serveStopRequests)) {}
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void openForReading(int channelNumber, std::string_view name);
  void openForWriting(int channelNumber, std::string_view name);
  // The line holds until the channel is read again.
  std::string_view readLine(int channelNumber);
  bool atEnd(int channelNumber);
  void writeLine(int channelNumber, std::string_view text);
  // A line made in place: room for `sizeBytes`, filled by the caller, then
  // stored with CR LF by commitLine. A failure in between stores nothing.
  std::span<char> lineRoom(int channelNumber, std::size_t sizeBytes);
  void commitLine(int channelNumber);
  // The normal close: flushes and closes every channel, and each pending
  // output replaces its file. A channel whose flush fails is closed and
  // removed, as abandonAll would, before the failure is raised.
  void closeAll();
  // The close at program exit, for a run that did not close normally.
  void abandonAll();

 private:
  void openReading(int channelNumber, std::string_view name);
  void openWriting(int channelNumber, std::string_view name);
  // Normalises the name and checks the channel number is valid and free.
  NormalisedName prepareOpen(int channelNumber, std::string_view name);
  void openDevice(int channelNumber, DeviceWord device, ChannelMode mode);
  // Opens (or creates) the file itself, with every check an open makes.
  machine::FileHandle openTargetForWriting(const std::string& fullPath, bool& stoodBefore);
  // A refused open: the program's end when a stop request has come, else the failure.
  [[noreturn]] void failOpen(machine::FileError error, FileStep step);
  // A file that standard output goes into is held by the program itself:
  // read, it would grow with what the run writes, without end; written,
  // the run's text and the screen's would fall over each other. The open
  // fails at once, as for a file another program holds, and `handle` is closed.
  void refuseStandardOutput(machine::FileHandle handle, FileStep step);
  // An output that is a file already open on a channel, under whatever
  // name (a second link of the input), would overwrite what is still to be
  // read: the open fails as for the same name, and `handle` is closed.
  void refuseOpenChannelFile(machine::FileHandle handle);
  // An open channel used in `mode`.
  TextFile& channel(int channelNumber, ChannelMode mode);
  void closeEvery(bool runFinished);
  void closeChannel(int channelNumber, bool runFinished);
  // Removes the channel's record and closes its file; the close's error.
  // Pending output replaces its file when the run finished; otherwise it
  // is removed.
  machine::FileError release(int channelNumber, bool runFinished);
  [[noreturn]] void diskFull(int channelNumber);

  machine::Files& files_;
  const std::function<void()> serveStopRequests_;  // every channel's
  std::map<int, TextFile> channels_;
};

}  // namespace textfile
