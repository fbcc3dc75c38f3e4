"""A tone through the real speaker: ALSA's "default" device is pointed at a
file, tone_probe plays 1000 Hz for 10 ticks, and the captured samples must
show that pitch for 10 * 33/32 ticks; stopped 100 ms after its request
(a unit before it starts), the tone lasts 100 ms less a unit, and nothing
follows though the speaker had written the tone ahead."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (SOUND_UNIT_S, TICK_S, binary_from_arguments, captured_samples, check, limit_s,  # noqa: E402
                     send_tones_to_file)
from scenarios import run_scenarios, scenario  # noqa: E402

RATE_HZ = 48000
TONE_TICKS = 10
TONE_S = TONE_TICKS * 33 / 32 * TICK_S  # the units a tone sounds, about 33/32 of its duration
LOUD = 4096  # half the wave's amplitude: every sample of the tone is beyond it
STOP_AFTER_S = 0.1
PROBE = os.path.join(os.path.dirname(binary_from_arguments()), "tone_probe")


def capture(probe, args):
    with tempfile.TemporaryDirectory() as home:
        raw = os.path.join(home, "tone.raw")
        send_tones_to_file(home, raw)
        env = {k: v for k, v in os.environ.items() if k not in ("ALSA_CONFIG_PATH", "XDG_CONFIG_HOME")}
        env["HOME"] = home
        result = subprocess.run([probe, *args], env=env, capture_output=True, timeout=limit_s(TONE_S))
        check(result.returncode == 0, "tone_probe %s: exit status %d" % (" ".join(args), result.returncode))
        check(result.stderr == b"", "ALSA printed over the screen: %r" % result.stderr)
        return captured_samples(raw)


def tone_duration_s(samples):
    loud = [i for i, v in enumerate(samples) if abs(v) > LOUD]
    check(loud, "no tone in the capture")
    check(all(v == 0 for v in samples[loud[-1] + 2:]), "noise after the tone")
    return loud[0], loud[-1], (loud[-1] - loud[0] + 1) / RATE_HZ


@scenario
def a_tone_sounds_its_pitch_for_its_time():
    samples = capture(PROBE, ["1000", str(TONE_TICKS)])
    first, last, duration_s = tone_duration_s(samples)
    check(abs(duration_s - TONE_S) <= 0.002, "the tone lasted %.2f ms, not %.2f ms" % (duration_s * 1000, TONE_S * 1000))
    rises = [i for i in range(first + 1, last + 1) if samples[i - 1] < 0 <= samples[i]]
    frequency_hz = (len(rises) - 1) * RATE_HZ / (rises[-1] - rises[0])
    check(abs(frequency_hz - 1000) <= 10, "the tone's pitch is %.2f Hz, not 1000 Hz" % frequency_hz)
    check(all(v == 0 for v in samples[:first]), "noise before the tone")
    print("tone: %.2f Hz for %.2f ms (expected %.2f ms)" % (frequency_hz, duration_s * 1000, TONE_S * 1000))


@scenario
def a_stopped_tone_ends_at_its_stop_though_written_ahead():
    stopped_s = STOP_AFTER_S - SOUND_UNIT_S
    _, _, duration_s = tone_duration_s(capture(PROBE, ["--stop-after-ms", str(STOP_AFTER_S * 1000), "1000",
                                                       str(TONE_TICKS)]))
    check(abs(duration_s - stopped_s) <= 0.001,
          "the stopped tone lasted %.2f ms, not %.2f ms" % (duration_s * 1000, stopped_s * 1000))
    print("stopped: %.2f ms of tone (expected %.2f ms)" % (duration_s * 1000, stopped_s * 1000))


run_scenarios()
