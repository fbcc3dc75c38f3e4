#pragma once
// Turns the bytes a terminal sends for key presses into the PC's key events:
// characters with the scan code of their key on a US keyboard, and escape
// sequences (xterm, VT and Linux console forms) for the cursor, editing and
// function keys as character 0 plus the PC's scan code. Modifier parameters
// in a sequence are ignored: Ctrl+Up is Up.
//
// A lone Escape cannot be told from the start of a sequence until a moment
// passes with no further byte, so an unfinished sequence waits for
// `sequenceTimeoutNs` after its last byte; `expire` then takes it as it stands.
// An unfinished UTF-8 character waits the same time. Every character typed
// is a key: one that code page 437 lacks, or a malformed one, reads as '?';
// a lone byte of 128 or more that no continuation follows is itself. A key
// sequence the PC has no scan code for is a key with neither character nor
// scan code (a wait ends, the key read discards it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/key_event.h"
#include "machine/pc.h"

namespace machine {

class KeyDecoder {
 public:
  static constexpr std::int64_t sequenceTimeoutNs = 25'000'000;
  // Ctrl+Break as the PC reports it (Ctrl+C on a terminal).
  static constexpr KeyEvent ctrlBreakKey{KeyKind::ctrlBreak, 0, pc::scan::scrollLock};

  // `utf8Input`: bytes of 128 and more are UTF-8 text (mapped to code page
  // 437); otherwise each such byte is a character of its own.
  explicit KeyDecoder(bool utf8Input) : utf8Input_(utf8Input) {}

  // Decodes bytes that arrived at `nowNs`; finished keys are appended to `keys`.
  void feed(std::string_view bytes, std::int64_t nowNs, std::vector<KeyEvent>& keys);
  // When an unfinished sequence will be taken as it stands; -1 when none waits.
  std::int64_t pendingDeadlineNs() const;
  // Takes an unfinished sequence as it stands if its time is up at `nowNs`.
  void expire(std::int64_t nowNs, std::vector<KeyEvent>& keys);

 private:
  void take(std::uint8_t byte, std::vector<KeyEvent>& keys);
  void takeInSequence(std::uint8_t byte, std::vector<KeyEvent>& keys);
  void takeInCharacter(std::uint8_t byte, std::vector<KeyEvent>& keys);
  void takePlain(std::uint8_t byte, std::vector<KeyEvent>& keys);
  void takeAlt(std::uint8_t byte, std::vector<KeyEvent>& keys);
  void takeBrokenCharacter(std::string_view bytes, std::vector<KeyEvent>& keys);
  void finishSequence(std::vector<KeyEvent>& keys);
  // The key a whole escape sequence stands for; none when the PC has no code for it.
  static std::optional<KeyEvent> sequenceKey(std::string_view sequence);

  bool utf8Input_;
  std::string pending_;  // an escape sequence or UTF-8 character not finished yet
  std::int64_t lastByteNs_ = 0;
  bool skipping_ = false;  // an over-long sequence is dropped up to its final byte
};

}  // namespace machine
