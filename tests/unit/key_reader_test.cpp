/*
 * Presses keys on a simulated machine and checks the string readKey gives for them. Each call
 * takes one key: plain characters come back as one byte, extended keys as a zero byte followed by
 * a code, and an empty string means that no key was waiting or that the key was discarded. When
 * input is redirected, the bytes come from the stream instead of the keyboard.
 */
#include "console/key_reader.h"

#include <gtest/gtest.h>

#include "console/services.h"
#include "machine/sim/sim_machine.h"

namespace console {
namespace {

using machine::KeyEvent;
using machine::KeyKind;

TEST(ReadKey, DecodesKeysOnePerCall) {
  machine::sim::SimMachine machine;
  Services services(machine);
  EXPECT_EQ(services.keys.readKey(), "");
  const struct {
    KeyEvent key;
    std::string text;
  } cases[] = {
      {{KeyKind::ordinary, 13, 28}, "\r"},
      {{KeyKind::ordinary, 27, 1}, "\x1b"},
      {{KeyKind::ordinary, 'y', 21}, "y"},
      {{KeyKind::ordinary, 0, 59}, std::string("\0\x3b", 2)},     // F1
      {{KeyKind::ordinary, 0, 72}, std::string("\0\x48", 2)},     // cursor up
      {{KeyKind::ordinary, 0xE0, 72}, std::string("\0\x48", 2)},  // gray cursor up
      {{KeyKind::ctrlPrtSc, 0, 114}, std::string("\0\x72", 2)},   // Ctrl+PrtSc
      {{KeyKind::ordinary, 0, 3}, std::string("\0\x03", 2)},      // Ctrl+2
      {{KeyKind::ordinary, 0, 140}, std::string("\0\x8c", 2)},    // Alt+F12
      {{KeyKind::ordinary, 0, 74}, ""},                           // unlisted: discarded
      {{KeyKind::ordinary, 0, 141}, ""},
      {{KeyKind::ordinary, 253, 0}, ""},
  };
  for (const auto& c : cases) machine.input().pressKey(c.key);
  // All the keys are waiting before the first read, so this also checks their order. A discarded
  // key still uses up a call.
  for (const auto& c : cases) EXPECT_EQ(services.keys.readKey(), c.text) << int(c.key.scanCode);
  EXPECT_EQ(services.keys.readKey(), "");
}

TEST(ReadKey, MakesNoWatchCheck) {
  machine::sim::SimMachine machine;
  Services services(machine);
  machine.input().pressKey({KeyKind::ctrlBreak, 0, 70});
  // The waiting break neither throws ProgramEnded nor yields any text.
  EXPECT_EQ(services.keys.readKey(), "");
  EXPECT_EQ(services.keys.readKey(), "");
}

TEST(ReadKey, RedirectedInputGivesItsBytesAndItsEndEndsTheProgram) {
  machine::sim::SimMachine machine;
  machine.streams().setInputIsConsole(false);
  machine.streams().setInput("n\r");
  Services services(machine);
  machine.input().pressKey({KeyKind::ordinary, 'y', 21});  // the keyboard is not read
  EXPECT_EQ(services.keys.readKey(), "n");
  EXPECT_EQ(services.keys.readKey(), "\r");
  // An exhausted stream throws, unlike an idle keyboard, which gives an empty string.
  EXPECT_THROW(services.keys.readKey(), ProgramEnded);
}

}  // namespace
}  // namespace console
