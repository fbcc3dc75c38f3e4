// Plays tones through the tone service and the ALSA speaker in real time:
//   tone_probe [--stop-after-ms MS] FREQUENCY_HZ DURATION_TICKS [FREQUENCY_HZ DURATION_TICKS ...]
// and returns once they have sounded, or stops them all MS milliseconds
// after the first request. The end-to-end sound test points ALSA's
// "default" device at a file and reads the samples back.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/services.h"
#include "machine/host/host_machine.h"
#include "machine/host/sound/alsa_speaker.h"
#include "runtime/numbers.h"
#include "tests/support/real_time_machine.h"

// NOLINTNEXTLINE(bugprone-exception-escape): an exception ends the probe with its message; the test fails
int main(int argc, char** argv) {
  int first = 1;
  double stopAfterMs = -1;
  if (argc > 2 && std::strcmp(argv[1], "--stop-after-ms") == 0) {
    stopAfterMs = std::atof(argv[2]);
    first = 3;
  }
  if (argc - first < 2 || (argc - first) % 2 != 0) {
    std::fprintf(stderr, "usage: %s [--stop-after-ms MS] FREQUENCY_HZ DURATION_TICKS [...]\n", argv[0]);
    return 2;
  }
  machine::host::AlsaSpeaker speaker(machine::host::lateToneNs, machine::host::toneDelayNs);
  testing_support::RealTimeMachine machine(speaker);
  console::Services services(machine);
  const std::int64_t startNs = machine.clock().nowNs();
  try {
    for (int i = first; i + 1 < argc; i += 2)
      services.tones.playTone(runtime::toInteger16(std::atof(argv[i])), std::strtof(argv[i + 1], nullptr));
  } catch (const runtime::RunFailure& failure) {
    std::fprintf(stderr, "%s\n", std::string(runtime::failureMessage(failure.kind)).c_str());
    return 1;
  }
  if (stopAfterMs < 0) {
    services.tones.waitForSilence();
    return 0;  // the speaker plays out what it was given as it goes
  }
  machine.input().waitForEvent(startNs + static_cast<std::int64_t>(stopAfterMs * 1e6));
  services.tones.stopAll();
  return 0;
}
