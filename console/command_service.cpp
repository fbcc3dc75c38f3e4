#include "console/command_service.h"

#include <optional>

#include "runtime/failure.h"

namespace console {
namespace {

using runtime::FailureKind;
using runtime::raiseFailure;

constexpr std::string_view interpreterVariable = "COMSPEC=";

// The rest of the first environment string that begins with exactly "COMSPEC=".
std::optional<std::string> namedInterpreter(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.starts_with(interpreterVariable)) return entry.substr(interpreterVariable.size());
  return std::nullopt;
}

// Writes the child's output through the system's console output as it
// arrives. A child here ends its lines with a lone LF where a DOS child wrote
// CR LF; the CR is put in so that the next line starts at column 1.
class ChildOutput {
 public:
  ChildOutput(machine::Machine& machine, TextConsole& console, SystemOutput& systemOutput)
      : machine_(machine), console_(console), systemOutput_(systemOutput) {}

  void write(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
      if (c == '\n' && !afterCarriageReturn_) text.push_back('\r');
      text.push_back(c);
      afterCarriageReturn_ = c == '\r';
    }
    systemOutput_.write(text);
    console_.suspendForChild();  // the child's cursor stays in view
    machine_.display().present();
    machine_.streams().flush();
  }

 private:
  machine::Machine& machine_;
  TextConsole& console_;
  SystemOutput& systemOutput_;
  bool afterCarriageReturn_ = false;
};

}  // namespace

// The machine belongs to the interpreter while this lives: no tone sounds,
// the cursor shows where the console's was, the terminal is in line mode.
class CommandService::HandOver {
 public:
  explicit HandOver(CommandService& service) : service_(service) {
    service_.stopAllTones_();
    service_.console_.suspendForChild();
    service_.machine_.display().present();
    service_.machine_.display().handOver();
  }
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  ~HandOver() {
    service_.machine_.display().takeBack();
    service_.console_.resumeAfterChild();
  }

 private:
  CommandService& service_;
};

CommandService::CommandService(machine::Machine& machine, machine::Processes& processes, TextConsole& console,
                               SystemOutput& systemOutput, std::string bundledInterpreter,
                               std::function<void()> stopAllTones, std::function<void()> backInStep)
    : machine_(machine),
      processes_(processes),
      console_(console),
      systemOutput_(systemOutput),
      bundledInterpreter_(std::move(bundledInterpreter)),
      stopAllTones_(std::move(stopAllTones)),
      backInStep_(std::move(backInStep)) {}

void CommandService::runCommand(std::string_view commandText) {
  if (commandText.size() > maxCommandBytes)
    raiseFailure(FailureKind::illegalFunctionCall, {std::string(commandText), "a command longer than 124 characters"});
  const std::vector<std::string> environment = machine_.environment();
  const std::string interpreter = namedInterpreter(environment).value_or(bundledInterpreter_);
  std::vector<std::string> arguments;
  if (!commandText.empty()) arguments = {"/C", std::string(commandText)};

  machine::Processes::RunResult result;
  {
    const HandOver handedOver(*this);
    ChildOutput childOutput(machine_, console_, systemOutput_);
    result = processes_.run(interpreter, arguments, environment,
                            [&childOutput](std::string_view bytes) { childOutput.write(bytes); });
  }
  backInStep_();
  switch (result) {
    case machine::Processes::RunResult::ended: return;
    case machine::Processes::RunResult::outOfMemory:
      raiseFailure(FailureKind::outOfMemory, {interpreter, "no memory to run the command interpreter for the copy"});
    case machine::Processes::RunResult::notStarted:
      raiseFailure(FailureKind::illegalFunctionCall,
                   {interpreter, "the command interpreter for the copy could not be started"});
  }
}

}  // namespace console
