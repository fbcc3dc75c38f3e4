"""Pace of an encryption run of the real program on a pseudo-terminal: the
wall time from the start to the done message against one sound unit per
line (the pace the tone queue sets); the CPU time of the process from its
first frame to the done message (the run without the start of the process)
against that wall time, against a bare loop that wakes once a sound unit
beside it (wake_floor.py), and per byte of input; and the bytes sent to the
terminal per line.

    /usr/bin/python3 bench/run_pace_bench.py build/encrypt [--lines N] [--line-bytes B]

Without --line-bytes the lines are of mixed lengths, 0 to 78 bytes.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from harness import SOUND_UNIT_S as SOUND_UNIT_SECONDS  # noqa: E402
from harness import Session  # noqa: E402
from wake_floor import WakeFloor  # noqa: E402

ANY_BYTE = re.compile(rb".", re.DOTALL)

DONE = re.compile(rb"ZeltoENcrypted")
CLOSING = re.compile(rb"Type ZELTOX10 without parameters to see HELP!")


def write_text_file(path, line_count, line_bytes=None):
    """Lines of `line_bytes` printable bytes, or of 0 to 78 as a text file of
    mixed line lengths holds. Returns the bytes in lines, line ends not counted."""
    total = 0
    with open(path, "wb") as text:
        for number in range(line_count):
            length = (number * 37) % 79 if line_bytes is None else line_bytes
            text.write(bytes(33 + (number + i) % 94 for i in range(length)) + b"\r\n")
            total += length
    return total


def measure(binary, line_count, line_bytes=None):
    directory = tempfile.mkdtemp(prefix="encrypt-bench-")
    text_bytes = write_text_file(os.path.join(directory, "LONG.TXT"), line_count, line_bytes)
    ideal_seconds = line_count * SOUND_UNIT_SECONDS
    with Session(binary, ["E", "LONG.TXT", "413020"], directory=directory, keep_screen=False) as run, \
            WakeFloor(binary, ideal_seconds) as floor:
        first_frame_time = run.wait_for_output(ANY_BYTE, timeout=5)
        cpu_at_first_frame = run.cpu_seconds()
        done_time = run.wait_for_output(DONE, timeout=ideal_seconds * 2 + 10)
        run_cpu = run.cpu_seconds() - cpu_at_first_frame
        run_bytes = len(run.output)
        run.wait_until(lambda: CLOSING.search(run.output), "the closing message", timeout=5)  # it may come with the done message
        run.send(b"x")
        run.wait_end(timeout=5)
        floor_share = floor.cpu_share()
    shutil.rmtree(directory)
    run_seconds = done_time - run.started
    cpu_share = run_cpu / (done_time - first_frame_time)
    return {
        "lines": line_count,
        "ideal_seconds": ideal_seconds,
        "run_seconds": run_seconds,
        "pace_ratio": run_seconds / ideal_seconds,
        "cpu_percent": 100 * cpu_share,
        "floor_cpu_percent": 100 * floor_share,
        "cpu_to_floor": cpu_share / floor_share,
        "cpu_ns_per_byte": 1e9 * run_cpu / max(text_bytes, 1),
        "bytes_per_line": run_bytes / line_count,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--lines", type=int, default=20000)
    parser.add_argument("--line-bytes", type=int)
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.lines, options.line_bytes)
    print("run of %(lines)d lines: %(run_seconds).3f s against %(ideal_seconds).3f s, ratio %(pace_ratio).4f (goal <= 1.02)" % figures)
    print("CPU from the first frame to the done message: %(cpu_percent).3f %% of wall time, %(cpu_ns_per_byte).2f ns a byte"
          % figures)
    print("a bare loop waking once a sound unit beside it: %(floor_cpu_percent).3f %%; the run against it: %(cpu_to_floor).3f"
          % figures)
    print("bytes to the terminal per line: %(bytes_per_line).1f (goal <= 40)" % figures)


if __name__ == "__main__":
    main()
