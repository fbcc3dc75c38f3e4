#pragma once
// Turns a tone schedule into samples: the PC speaker's square wave at
// 1193180 / divisor Hz while a tone is due, silence between tones. Each
// sample is the mean of the wave over its own interval, which keeps the
// edges in their right places without the harsh aliasing of bare steps.
// A tone is filled as one stretch, and a silence as one, so a stream costs
// little more than its memory.

#include <cstdint>
#include <deque>
#include <span>

#include "machine/machine.h"

namespace machine::host {

class ToneRenderer {
 public:
  static constexpr std::int16_t amplitude = 8192;    // a quarter of full scale
  static constexpr double highestAudibleHz = 20000;  // higher pitches (divisor 18) are silences

  explicit ToneRenderer(unsigned rateHz) : rateHz_(rateHz) {}

  // The time of frame `frame` of a stream whose frame 0 is due at `originNs`.
  std::int64_t frameNs(std::int64_t originNs, std::int64_t frame) const;
  // The frames due from `originNs` to `atNs` (frames that have fully begun).
  std::int64_t framesBetween(std::int64_t originNs, std::int64_t atNs) const;
  // The first frame due at or after `atNs`: the count of frames before it.
  std::int64_t firstFrameFrom(std::int64_t originNs, std::int64_t atNs) const;

  // Fills `samples` with frames firstFrame, firstFrame + 1, ... of the stream
  // whose frame 0 is due at `originNs`. `schedule` is in time order; tones
  // that have ended by the first frame are dropped from it.
  void render(std::deque<ToneSpan>& schedule, std::int64_t originNs, std::int64_t firstFrame,
              std::span<std::int16_t> samples);

 private:
  void renderWave(double frequencyHz, std::span<std::int16_t> samples);

  unsigned rateHz_;
  double phase_ = 0;  // position in the wave's period, 0 to 1
};

}  // namespace machine::host
