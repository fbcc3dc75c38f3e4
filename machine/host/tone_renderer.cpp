/*
 * Turns a time-ordered queue of tones into square-wave samples: each frame number becomes a clock
 * time, the tone covering that time sets the frequency, and the phase kept between calls carries
 * the wave across buffers.
 */
#include "machine/host/tone_renderer.h"

#include <cmath>

#include "machine/timing.h"

namespace machine::host {

namespace {
// The integral of the square wave (+1 for the first half period, -1 for the
// second) from the start of its period to `phase`.
double waveIntegral(double phase) { return phase < 0.5 ? phase : 1 - phase; }
}  // namespace

// Whole seconds are converted apart from the remainder, which keeps the products small on a long
// stream: at 48000 Hz, frame 48001 is 1 s + 20833 ns.
std::int64_t ToneRenderer::frameNs(std::int64_t originNs, std::int64_t frame) const {
  return originNs + frame / rateHz_ * nsPerSecond + frame % rateHz_ * nsPerSecond / rateHz_;
}

std::int64_t ToneRenderer::framesBetween(std::int64_t originNs, std::int64_t atNs) const {
  const std::int64_t ns = atNs - originNs;
  return ns / nsPerSecond * rateHz_ + ns % nsPerSecond * rateHz_ / nsPerSecond;
}

std::int16_t ToneRenderer::sample(double frequencyHz) {
  const double step = frequencyHz / rateHz_;
  const double start = phase_;
  phase_ += step;
  phase_ -= std::floor(phase_);
  // The wave's average over the frame, which softens aliasing: from phase 0.375 to 0.625 it is 0.
  // A full period integrates to zero, so wrapping needs no correction.
  const double mean = (waveIntegral(phase_) - waveIntegral(start)) / step;
  return static_cast<std::int16_t>(std::lround(mean * amplitude));
}

void ToneRenderer::render(std::deque<ToneSpan>& schedule, std::int64_t originNs, std::int64_t firstFrame,
                          std::span<std::int16_t> samples) {
  while (!schedule.empty() && schedule.front().endNs <= frameNs(originNs, firstFrame)) schedule.pop_front();
  // Tones ending inside this buffer stay queued until a later call.
  auto tone = schedule.begin();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int64_t atNs = frameNs(originNs, firstFrame + static_cast<std::int64_t>(i));
    while (tone != schedule.end() && tone->endNs <= atNs) ++tone;
    const bool sounding = tone != schedule.end() && tone->startNs <= atNs && tone->divisor != 0;
    const double frequencyHz = sounding ? static_cast<double>(timerInputHz) / tone->divisor : 0;
    samples[i] = frequencyHz > 0 && frequencyHz <= highestAudibleHz ? sample(frequencyHz) : 0;
  }
}

}  // namespace machine::host
