"""How closely the real program on a pseudo-terminal keeps the PC's timeline
in an encryption run: line k's tone request completes at t0 + (k - 2) units,
and a key that comes between t0 + m and t0 + m + 1 units counts at line
m + 3. t0 is read from the frames: a frame that shows line j comes at most a
frame after line j - 1's request, so the earliest of them, less (j - 3)
units, is t0 plus the least lateness seen.

A frame reaches the harness, and a key the program, some tenths of a
millisecond after it was written: the pseudo-terminal hands the bytes on,
and the process asleep on it must be woken and scheduled. That round trip
is measured against `cat` on a terminal of its own (asleep as the program
and the harness are, between frames), and a key is taken to come that
much after it was sent, so that the figures are the program's own
lateness and not the machine's; the breaks are also counted without it.

- breaks at random moments: the line shown against the PC's m + 3 (exact,
  one off, further), and the file against the line shown; on the way, the
  frames whose two progress rows show different counts;
- two Ctrl+P at random spacings: the lines echoed to LPT1.PRN against the PC's;
- a key 10 ms before and 10 ms after the closing wait's moment (the last
  request): whether it ends the wait;
- the done message: when it is drawn, after the last request's moment, also
  with every write to a file slowed by a millisecond (slow_writes, preloaded).

    /usr/bin/python3 bench/timeline_bench.py build/encrypt [--moments N]
"""

import argparse
import os
import pty
import random
import re
import select
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from harness import SOUND_UNIT_S, Session, base_environment  # noqa: E402
from screen_texts import ENCRYPTED as DONE, HIT_ANY_KEY  # noqa: E402

LINE = b"line"
COUNT = re.compile(r"Reading A\s+\.TXT :\s+([\d,]+) bytes")
WRITTEN = re.compile(r"Writing A\s+\.ZEC :\s+([\d,]+) bytes")


class Run:
    """An encryption of `lines` lines of LINE; reads the frames, noting t0."""

    def __init__(self, binary, lines, preload=None):
        self.directory = tempfile.mkdtemp(prefix="encrypt-bench-")
        with open(os.path.join(self.directory, "A.TXT"), "wb") as text:
            text.write((LINE + b"\r\n") * lines)
        self.lines = lines
        environment = base_environment(LD_PRELOAD=preload) if preload else None
        self.session = Session(binary, ["E", "A.TXT", "1"], directory=self.directory, environment=environment)
        self.t0_s = float("inf")
        self.frames = 0
        self.unequal_frames = 0  # frames whose two progress rows show different counts

    def shown(self):
        match = COUNT.search(self.session.screen.display[0])
        return int(match.group(1).replace(",", "")) // len(LINE) if match else 0

    def read_until(self, until_s, condition=lambda: False):
        """Reads frames until the monotonic time `until_s` or until `condition()`; returns
        the time then, or when the frame that met the condition came."""
        while not condition() and (left := until_s - time.monotonic()) > 0:
            if select.select([self.session.master], [], [], left)[0]:
                now_s = time.monotonic()  # before the screen is parsed, which takes a while
                self.session._read_output()
                self.count_frame()
                shown = self.shown()
                if shown >= 3 and DONE not in self.session.text():
                    self.t0_s = min(self.t0_s, now_s - (shown - 3) * SOUND_UNIT_S)
                if condition():
                    return now_s
        return time.monotonic()

    def count_frame(self):
        rows = self.session.screen.display
        read, written = COUNT.search(rows[0]), WRITTEN.search(rows[1])
        if read:
            self.frames += 1
            self.unequal_frames += not written or written.group(1) != read.group(1)

    def near_the_end(self):
        """Reads up to 100 ms before the last request, taking t0 anew from the frames
        of the last 200 ms: a load spike on the way may have made the PC slow."""
        self.read_until(self.t0_s + (self.lines - 120) * SOUND_UNIT_S)
        self.t0_s = float("inf")
        self.read_until(time.monotonic() + 60 * SOUND_UNIT_S)

    def pc_line(self, at_s):
        """The line whose request is the first check after a key at `at_s`."""
        return int((at_s - self.t0_s) / SOUND_UNIT_S) + 3

    def written(self):
        return open(os.path.join(self.directory, "A.ZEC"), "rb").read().count(b"\r\n")

    def echoed(self):
        path = os.path.join(self.directory, "LPT1.PRN")
        return open(path, "rb").read().count(b"Reading A") if os.path.exists(path) else 0

    def close(self):
        self.session.close()
        shutil.rmtree(self.directory)


def terminal_round_trip_s(pings=40):
    """The median time for a byte to go through a pseudo-terminal to `cat` and back."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv("/bin/sh", ["sh", "-c", "stty raw -echo && echo ready && exec cat"])
    try:
        said = b""
        while b"ready" not in said:  # the terminal no longer echoes by itself: cat answers
            if not select.select([master], [], [], 5)[0]:
                raise RuntimeError("cat on a pseudo-terminal did not start")
            said += os.read(master, 64)
        trips = []
        for _ in range(pings):
            time.sleep(0.016)  # as far apart as the program's frames, so that the machine is as idle
            sent_s = time.monotonic()
            os.write(master, b"x")
            if not select.select([master], [], [], 5)[0]:
                raise RuntimeError("cat on a pseudo-terminal did not answer")
            trips.append(time.monotonic() - sent_s)
            os.read(master, 64)
        return sorted(trips)[len(trips) // 2]
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(master)


def start(binary, lines, preload=None):
    run = Run(binary, lines, preload)
    run.read_until(time.monotonic() + 5, lambda: run.shown() >= 3)
    return run


def breaks(binary, moments, transport_s):
    """The line shown less the PC's, with the key taken to arrive `transport_s`
    after it was sent and without that; and how often the file did not hold the
    lines before the one shown."""
    off, raw_off = [], []
    file_mismatches = frames = unequal_frames = 0
    for _ in range(moments):
        run = start(binary, 3000)
        key_s = run.read_until(time.monotonic() + random.uniform(0.2, 0.6))
        run.session.send(b"\x03")
        run.session.wait_for_text(HIT_ANY_KEY)
        off.append(run.shown() - run.pc_line(key_s + transport_s))
        raw_off.append(run.shown() - run.pc_line(key_s))
        file_mismatches += run.written() != run.shown() - 1
        frames += run.frames
        unequal_frames += run.unequal_frames
        run.close()
    return off, raw_off, file_mismatches, (unequal_frames, frames)


def echo_pairs(binary, moments, transport_s):
    off = []
    for _ in range(moments):
        run = start(binary, 1500)
        first_s = run.read_until(time.monotonic() + random.uniform(0.1, 0.3))
        run.session.send(b"\x10")
        second_s = run.read_until(time.monotonic() + random.uniform(0.003, 0.060))
        run.session.send(b"\x10")
        run.read_until(time.monotonic() + 0.1)
        run.session.send(b"\x03")
        run.session.wait_for_text(HIT_ANY_KEY)
        off.append(run.echoed() - (run.pc_line(second_s + transport_s) - run.pc_line(first_s + transport_s)))
        run.close()
    return off


def closing_keys(binary, moments, before_s, transport_s):
    """How many of the keys that arrive `before_s` ahead of the last request's moment end the closing wait."""
    lines = 600
    ended = 0
    for _ in range(moments):
        run = start(binary, lines)
        run.near_the_end()
        key_s = run.t0_s + (lines - 2) * SOUND_UNIT_S - before_s - transport_s
        run.read_until(key_s)
        run.session.send(b"a")
        run.read_until(time.monotonic() + 0.3)
        ended += not run.session.still_running(0.1)
        run.close()
    return ended


def done_lateness(binary, moments, preload=None):
    """When the done message comes after its moment; the runs' lengths vary
    over a wake interval's lines, so that the last request falls anywhere
    between two wakes."""
    lateness = []
    for _ in range(moments):
        lines = 600 + random.randrange(10)
        run = start(binary, lines, preload)
        run.near_the_end()
        done_s = run.read_until(time.monotonic() + 5, lambda: DONE in run.session.text())
        lateness.append(done_s - (run.t0_s + (lines - 2) * SOUND_UNIT_S))
        run.session.wait_for_key_wait()
        run.session.send(b"x")
        run.session.wait_end(timeout=5)
        run.close()
    return lateness


def measure(binary, moments):
    transport_s = terminal_round_trip_s()
    off, raw_off, file_mismatches, (unequal_frames, frames) = breaks(binary, moments, transport_s)
    echo_off = echo_pairs(binary, max(5, moments // 5), transport_s)
    key_moments = max(5, moments // 5)
    lateness = done_lateness(binary, key_moments)
    slow_lateness = done_lateness(binary, key_moments, os.path.join(os.path.dirname(binary), "libslow_writes.so"))
    return {
        "terminal_round_trip_ms": 1000 * transport_s,
        "break_moments": moments,
        "break_exact": sum(1 for d in off if d == 0),
        "break_one_off": sum(1 for d in off if abs(d) == 1),
        "break_worst": max(off, key=abs),
        "break_file_mismatches": file_mismatches,
        "break_exact_with_the_terminal_delay": sum(1 for d in raw_off if d == 0),
        "frames": frames,
        "unequal_frames": unequal_frames,
        "echo_pairs": len(echo_off),
        "echo_worst": max(echo_off, key=abs),
        "key_moments": key_moments,
        "ended_before": closing_keys(binary, key_moments, 0.010, transport_s),
        "ended_after": closing_keys(binary, key_moments, -0.010, transport_s),
        "done_least_ms": 1000 * min(lateness),
        "done_most_ms": 1000 * max(lateness),
        "slow_done_least_ms": 1000 * min(slow_lateness),
        "slow_done_most_ms": 1000 * max(slow_lateness),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--moments", type=int, default=50)
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.moments)
    for name, value in figures.items():
        print("%s: %s" % (name, value))


if __name__ == "__main__":
    main()
