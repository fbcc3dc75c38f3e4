#include "machine/host/sound/tone_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "machine/timing.h"

namespace machine::host {

namespace {
// The integral of the square wave (+1 for the first half period, -1 for the
// second) from the start of its period to `phase`.
double waveIntegral(double phase) { return phase < 0.5 ? phase : 1 - phase; }
}  // namespace

std::int64_t ToneRenderer::frameNs(std::int64_t originNs, std::int64_t frame) const {
  return originNs + frame / rateHz_ * nsPerSecond + frame % rateHz_ * nsPerSecond / rateHz_;
}

std::int64_t ToneRenderer::framesBetween(std::int64_t originNs, std::int64_t atNs) const {
  const std::int64_t ns = atNs - originNs;
  return ns / nsPerSecond * rateHz_ + ns % nsPerSecond * rateHz_ / nsPerSecond;
}

std::int64_t ToneRenderer::firstFrameFrom(std::int64_t originNs, std::int64_t atNs) const {
  const std::int64_t frames = framesBetween(originNs, atNs);
  return frameNs(originNs, frames) < atNs ? frames + 1 : frames;
}

// Within a half period the wave is flat: the samples up to the next edge
// are filled as a run, and only the sample across the edge (an audible
// pitch moves less than half a period a sample) takes the mean.
void ToneRenderer::renderWave(double frequencyHz, std::span<std::int16_t> samples) {
  const double step = frequencyHz / rateHz_;
  const double scale = amplitude / step;
  double phase = phase_;
  for (auto sample = samples.begin(); sample != samples.end();) {
    const bool high = phase < 0.5;
    const double edge = high ? 0.5 : 1.0;
    // The samples that end before the edge.
    const auto before = static_cast<std::ptrdiff_t>(std::max(0.0, std::ceil((edge - phase) / step) - 1));
    const std::ptrdiff_t flat = std::min(before, samples.end() - sample);
    sample = std::fill_n(sample, flat, high ? amplitude : static_cast<std::int16_t>(-amplitude));
    phase += static_cast<double>(flat) * step;
    if (sample == samples.end()) break;
    const double start = phase;
    phase += step;
    if (phase >= 1) phase -= 1;
    const double mean = (waveIntegral(phase) - waveIntegral(start)) * scale;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): half away from zero, by hand, as the samples were always made
    *sample++ = static_cast<std::int16_t>(mean < 0 ? -static_cast<int>(0.5 - mean) : static_cast<int>(mean + 0.5));
  }
  phase_ = phase;
}

void ToneRenderer::render(std::deque<ToneSpan>& schedule, std::int64_t originNs, std::int64_t firstFrame,
                          std::span<std::int16_t> samples) {
  while (!schedule.empty() && schedule.front().endNs <= frameNs(originNs, firstFrame)) schedule.pop_front();
  const auto frameCount = static_cast<std::int64_t>(samples.size());
  std::int64_t done = 0;  // samples filled
  for (auto tone = schedule.begin(); tone != schedule.end() && done < frameCount; ++tone) {
    const std::int64_t start = std::clamp(firstFrameFrom(originNs, tone->startNs) - firstFrame, done, frameCount);
    const std::int64_t end = std::clamp(firstFrameFrom(originNs, tone->endNs) - firstFrame, start, frameCount);
    std::fill(samples.begin() + done, samples.begin() + start, std::int16_t{0});
    const double frequencyHz = tone->divisor == 0 ? 0 : static_cast<double>(timerInputHz) / tone->divisor;
    const std::span<std::int16_t> wave =
        samples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (frequencyHz > 0 && frequencyHz <= highestAudibleHz)
      renderWave(frequencyHz, wave);
    else
      std::fill(wave.begin(), wave.end(), std::int16_t{0});
    done = end;
  }
  std::fill(samples.begin() + done, samples.end(), std::int16_t{0});
}

}  // namespace machine::host
