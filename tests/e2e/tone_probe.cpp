// Plays tones through the tone service and the ALSA speaker in real time:
//   tone_probe FREQUENCY_HZ DURATION_TICKS [FREQUENCY_HZ DURATION_TICKS ...]
// and returns once they have sounded. The end-to-end sound test points
// ALSA's "default" device at a file and reads the samples back.

#include <cstdio>
#include <cstdlib>

#include "console/services.h"
#include "machine/host/host_machine.h"
#include "machine/host/sound/alsa_speaker.h"
#include "runtime/numbers.h"
#include "tests/support/real_time_machine.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s FREQUENCY_HZ DURATION_TICKS [...]\n", argv[0]);
    return 2;
  }
  machine::host::AlsaSpeaker speaker(machine::host::lateToneNs);
  testing_support::RealTimeMachine machine(speaker);
  console::Services services(machine);
  try {
    for (int i = 1; i + 1 < argc; i += 2)
      services.tones.playTone(runtime::toInteger16(std::atof(argv[i])), std::strtof(argv[i + 1], nullptr));
  } catch (const runtime::RunFailure& failure) {
    std::fprintf(stderr, "%s\n", std::string(runtime::failureMessage(failure.kind)).c_str());
    return 1;
  }
  services.tones.waitForSilence();
  return 0;  // the speaker plays out what it was given as it goes

}
