#pragma once
// A speaker that stays silent: tones keep their timing, nothing sounds.

#include "machine/machine.h"

namespace machine::host {

class SilentSpeaker final : public Speaker {
 public:
  void play(const ToneSpan&) override {}
  void stopAll(std::int64_t) override {}
};

}  // namespace machine::host
