// Feeds arbitrary terminal bytes to the key decoder in pieces at rising
// times. It must never fail, and once the sequence timeout has passed
// nothing may be left waiting.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/key_decoder.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  machine::KeyDecoder decoder((data[0] & 1) != 0);
  std::vector<machine::KeyEvent> keys;
  std::int64_t nowNs = 0;
  std::size_t at = 1;
  while (at < size) {
    // Each piece: one byte for its length and the pause before it, then the bytes.
    const std::uint8_t header = data[at++];
    const std::size_t length = std::min<std::size_t>(header & 0x0F, size - at);
    nowNs += (header >> 4) * machine::KeyDecoder::sequenceTimeoutNs / 8;
    decoder.expire(nowNs, keys);
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data + at), length), nowNs, keys);
    at += length;
  }
  decoder.expire(nowNs + machine::KeyDecoder::sequenceTimeoutNs, keys);
  fuzz::require(decoder.pendingDeadlineNs() == -1, "nothing waits once the sequence timeout has passed");
  for (const machine::KeyEvent& key : keys)
    fuzz::require(key.kind == machine::KeyKind::ordinary || key.character == 0, "a special key carries no character");
  return 0;
}
