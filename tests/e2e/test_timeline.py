"""The real program keeps the PC's timeline: a break lands on the line the
PC saw it at (line m + 3 for a key between t0 + m and t0 + m + 1 units, the
file holding m + 2 lines), also when the terminal's reader lags behind, and
after Ctrl+S the speaker falls silent within 10 ms, as the two tones already
queued play out."""

import array
import os
import random
import re
import select
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SOUND_UNIT_S, Session, base_environment, check, expect_clean_end, run_lines_s  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = os.path.abspath(sys.argv[1])
LINE = b"line"
LINES = 3000
FRAME_S = 1 / 60
COUNT = re.compile(r"Reading A\s+\.TXT :\s+([\d,]+) bytes")
RATE_HZ = 48000
LOUD = 4096  # half the wave's amplitude: every sample of a tone is beyond it


def shown_line(session):
    match = COUNT.search(session.screen.display[0])
    return int(match.group(1).replace(",", "")) // len(LINE) if match else 0


@scenario
def a_break_lands_on_the_line_the_pc_saw_it():
    for _ in range(5):
        directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * LINES})
        with Session(binary, ["E", "A.TXT", "1"], directory=directory) as session:
            exec_s = session.exec_time()
            key_s = time.monotonic() + random.uniform(0.3, 1.2)
            last_frame = (0.0, 0)  # (when, line shown) of the last frame before the key
            while (left := key_s - time.monotonic()) > 0:
                if select.select([session.master], [], [], left)[0]:
                    session._read_output()
                    last_frame = (time.monotonic(), shown_line(session))
            session.send(b"\x03")
            session.wait_for_text("Hit any key to return to system")
            shown = shown_line(session)
            written = open(os.path.join(directory, "A.ZEC"), "rb").read().count(b"\r\n")
            check(written == shown - 1, "line %d shows, %d lines written" % (shown, written))
            # Line j shows at most a frame after line j - 1's request, t0 + (j - 3) units,
            # and t0 comes after the exec: the key's line m + 3 lies between.
            frame_s, frame_line = last_frame
            least = frame_line + int((key_s - frame_s) / SOUND_UNIT_S) - 1
            most = min(frame_line + int((key_s - frame_s + FRAME_S) / SOUND_UNIT_S) + 1,
                       int((key_s - exec_s) / SOUND_UNIT_S) + 4)
            check(least <= shown <= most, "a break at %.1f ms shows line %d, not within %d..%d" % (
                1000 * (key_s - exec_s), shown, least, most))
            print("a break %.1f ms after the exec: line %d shows (%d..%d), %d written" % (
                1000 * (key_s - exec_s), shown, least, most, written))
            session.wait_for_key_wait()
            session.send(b"x")
            expect_clean_end(session, "break")
        shutil.rmtree(directory)


@scenario
def a_break_keeps_the_frames_a_slow_reader_has_not_taken_yet():
    # Some 4 KB of frames fill the reader's side of the terminal; what comes
    # after waits in the terminal itself, which a signal key flushes unless
    # told not to. The frames lost so, the screen would keep an old count.
    lag_s = 4.0  # about 2,300 lines, 6 KB of frames
    lines = int(2 * lag_s / SOUND_UNIT_S)
    directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * lines})
    with Session(binary, ["E", "A.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing A")
        time.sleep(lag_s)  # nothing read meanwhile
        session.send(b"\x03")
        session.wait_for_text("Hit any key to return to system")
        shown = shown_line(session)
        written = open(os.path.join(directory, "A.ZEC"), "rb").read().count(b"\r\n")
        check(written == shown - 1, "after a lag: line %d shows, %d lines written" % (shown, written))
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "break after a lag")
    shutil.rmtree(directory)


def loud_gaps(samples, least_s):
    """The stretches without a tone longer than `least_s` between the first and last tone, in seconds."""
    loud = [i for i, v in enumerate(samples) if abs(v) > LOUD]
    gaps = [(b - a) / RATE_HZ for a, b in zip(loud, loud[1:])]
    return [gap for gap in gaps if gap > least_s]


@scenario
def after_a_pause_the_speaker_is_silent_within_10_ms():
    lines = 1500
    pause_s = 0.15  # below the idle spell after which the speaker lets its device go
    directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * lines})
    home = tempfile.mkdtemp(prefix="encrypt-e2e-home-")
    raw = os.path.join(home, "tone.raw")
    with open(os.path.join(home, ".asoundrc"), "w") as rc:
        rc.write('pcm.!default { type file slave.pcm null file "%s" format raw }\n' % raw)
    with Session(binary, ["E", "A.TXT", "1"], directory=directory, environment=base_environment(HOME=home),
                 keep_screen=False) as session:
        session.wait_for_output(re.compile(rb"Writing A"))
        session.pump(0.4)
        paused_s = time.monotonic()
        session.send(b"\x13")
        session.pump(pause_s)
        resumed_s = time.monotonic()
        session.send(b"a")
        session.wait_for_output(re.compile(rb"ZeltoENcrypted"), duration_s=run_lines_s(lines))
        session.pump(0.2)
        session.send(b"x")
        expect_clean_end(session, "paused run")
    samples = array.array("h")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder == "big":
        samples.byteswap()
    gaps = loud_gaps(samples, 0.02)
    check(len(gaps) == 1, "the pause should be the one gap in the tones: %r" % gaps)
    # The gap runs from the silence after Ctrl+S to the first tone after the key
    # (a unit after it): it lacks at most the 10 ms the silence may take.
    held_s = resumed_s - paused_s
    check(held_s - 0.010 <= gaps[0] <= held_s + 0.010, "a pause of %.1f ms left a gap of %.1f ms in the tones" % (
        1000 * held_s, 1000 * gaps[0]))
    print("pause %.1f ms: gap %.1f ms, silent %.1f ms after the key" % (
        1000 * held_s, 1000 * gaps[0], 1000 * (held_s - gaps[0]) + 1000 * SOUND_UNIT_S))
    shutil.rmtree(directory)
    shutil.rmtree(home)


run_scenarios()
