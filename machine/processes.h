#pragma once
// Running another program, as DOS ran the command interpreter: the program
// is started directly (never through a shell), its output is handed over as
// it arrives, and the caller waits until it has ended.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

class Processes {
 public:
  enum class RunResult : std::uint8_t {
    ended,        // the program ran; its own outcome is not looked at
    notStarted,   // missing, not executable, or refused for any reason but memory
    outOfMemory,  // the system had too little memory to start it
  };
  // Receives each chunk of the program's standard output and error, in order.
  using OutputSink = std::function<void(std::string_view bytes)>;

  virtual ~Processes() = default;

  // Starts `program` with `arguments` (the words after the program's name) and
  // the environment strings `environment` ("NAME=value"). A program name that
  // holds '/' is used as it is; any other is looked for along PATH. The program
  // reads the standard input it inherits; its standard output and error come
  // back through `output`. Returns once the program has ended.
  virtual RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, const OutputSink& output) = 0;
};

}  // namespace machine
