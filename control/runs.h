#pragma once
// The encryption and decryption runs: a text file read line by line,
// each line transformed by the line cipher and written to the companion
// file, with two progress rows and a tone per line.

#include "commandline/command_line.h"
#include "console/services.h"
#include "textfile/channel_table.h"

namespace control {

struct RunServices {
  console::Services& console;
  textfile::ChannelTable& files;
};

void runEncryption(RunServices services, const commandline::CommandLine& commandLine);
void runDecryption(RunServices services, const commandline::CommandLine& commandLine);

}  // namespace control
