#pragma once
// Where the bundled command interpreter is found when the program stands
// alone: beside the running program, then in the bin directory of the prefix
// the program was built for, then along PATH, in that order.

#include <optional>
#include <string>

namespace machine::host {

inline constexpr const char* bundledInterpreterName = "encrypt-command";

struct InterpreterPlaces {
  std::string programDirectory;             // the directory of the running program; empty when unknown
  std::string installBinDirectory;          // the bin directory of the build's install prefix
  std::optional<std::string> pathVariable;  // PATH, when it is set
};

// The first of the places that holds an executable regular file by the
// interpreter's name. PATH entries that are empty or relative are passed
// over: they name directories relative to the start directory, whose files
// are the user's data and never a program to run. With none found, the
// first place looked at, so that the copy fails as a missing program (never
// a bare name, which a search along PATH could find in the start directory).
std::string findBundledInterpreter(const InterpreterPlaces& places);

}  // namespace machine::host
