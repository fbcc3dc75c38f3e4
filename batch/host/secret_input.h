#pragma once
// Reading a secret as tools that handle one do: from the terminal with its
// echo off (and back on, whatever happens), from a descriptor the caller
// opened, or from a file. The secret is the first line, without its line
// end; the bytes read past it are wiped. However long a source gives
// nothing (a FIFO with no writer, a pipe nobody writes, a silent terminal),
// a stop request or Ctrl+C ends the read with the failure "stopped".

#include <optional>
#include <string>
#include <string_view>

#include "machine/host/life/host_signals.h"

namespace batch::host {

struct SecretResult {
  std::optional<std::string> secret;
  std::string failure;  // why there is none: "no terminal", the system's words
};

// Asks on the controlling terminal with `prompt`, the typed line not shown.
SecretResult readSecretFromTerminal(machine::host::HostSignals& signals, std::string_view prompt);
SecretResult readSecretFromDescriptor(machine::host::HostSignals& signals, int fd);
SecretResult readSecretFromFile(machine::host::HostSignals& signals, const std::string& path);

// Overwrites the bytes of a secret before they are given back.
void wipeSecret(std::string& secret);

}  // namespace batch::host
