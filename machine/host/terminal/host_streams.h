#pragma once
// Standard input and output of the process. Output is gathered and sent in
// large writes; input is read in large reads. A read that has to wait also
// wakes for a signal, so that a stop request is not held up by a silent pipe;
// output that nobody takes is given up once the program is on its way out.

#include <cstddef>
#include <string>
#include <vector>

#include "machine/host/life/host_signals.h"
#include "machine/host/terminal/tty_input.h"
#include "machine/machine.h"

namespace machine::host {

class HostStreams final : public StandardStreams {
 public:
  static constexpr std::size_t bufferBytes = 64 * 1024;

  HostStreams(HostSignals& signals, TtyInput& input);
  ~HostStreams() override;

  bool inputIsConsole() const override { return inputIsConsole_; }
  bool outputIsConsole() const override { return outputIsConsole_; }
  void write(std::string_view bytes) override;
  void flush() override;
  bool errorIsConsole() const override { return errorIsConsole_; }
  void writeError(std::string_view bytes) override;
  ReadResult readByte(std::uint8_t& byte) override;

 private:
  bool fillInput();

  HostSignals& signals_;
  TtyInput& input_;
  bool inputIsConsole_;
  bool outputIsConsole_;
  bool errorIsConsole_;
  std::string output_;
  bool outputBroken_ = false;  // the reader went away, stopped reading, or failed: further output is dropped
  std::vector<char> inputBuffer_;
  std::size_t inputAt_ = 0;
  std::size_t inputEnd_ = 0;
  bool inputEnded_ = false;
};

}  // namespace machine::host
