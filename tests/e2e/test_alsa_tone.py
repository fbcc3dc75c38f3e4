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
from harness import SOUND_UNIT_S, TICK_S, captured_samples, limit_s, send_tones_to_file  # noqa: E402

RATE_HZ = 48000
TONE_TICKS = 10
TONE_S = TONE_TICKS * 33 / 32 * TICK_S  # the units a tone sounds, about 33/32 of its duration
LOUD = 4096  # half the wave's amplitude: every sample of the tone is beyond it
STOP_AFTER_S = 0.1


def capture(probe, args):
    with tempfile.TemporaryDirectory() as home:
        raw = os.path.join(home, "tone.raw")
        send_tones_to_file(home, raw)
        env = {k: v for k, v in os.environ.items() if k not in ("ALSA_CONFIG_PATH", "XDG_CONFIG_HOME")}
        env["HOME"] = home
        result = subprocess.run([probe, *args], env=env, capture_output=True, timeout=limit_s(TONE_S))
        assert result.returncode == 0, result
        assert result.stderr == b"", result.stderr  # ALSA must print nothing over the screen
        return captured_samples(raw)


def tone_duration_s(samples):
    loud = [i for i, v in enumerate(samples) if abs(v) > LOUD]
    assert loud, "no tone in the capture"
    assert all(v == 0 for v in samples[loud[-1] + 2:]), "noise after the tone"
    return loud[0], loud[-1], (loud[-1] - loud[0] + 1) / RATE_HZ


def main():
    probe = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "tone_probe")
    samples = capture(probe, ["1000", str(TONE_TICKS)])
    first, last, duration_s = tone_duration_s(samples)
    assert abs(duration_s - TONE_S) <= 0.002, (duration_s, TONE_S)

    rises = [i for i in range(first + 1, last + 1) if samples[i - 1] < 0 <= samples[i]]
    frequency_hz = (len(rises) - 1) * RATE_HZ / (rises[-1] - rises[0])
    assert abs(frequency_hz - 1000) <= 10, frequency_hz

    assert all(v == 0 for v in samples[:first]), "noise before the tone"
    print("tone: %.2f Hz for %.2f ms (expected %.2f ms)" % (frequency_hz, duration_s * 1000, TONE_S * 1000))

    stopped_s = STOP_AFTER_S - SOUND_UNIT_S
    _, _, duration_s = tone_duration_s(capture(probe, ["--stop-after-ms", str(STOP_AFTER_S * 1000), "1000",
                                                       str(TONE_TICKS)]))
    assert abs(duration_s - stopped_s) <= 0.001, (duration_s, stopped_s)
    print("stopped: %.2f ms of tone (expected %.2f ms)" % (duration_s * 1000, stopped_s * 1000))


if __name__ == "__main__":
    main()
