"""Pace of an encryption run of the real program on a pseudo-terminal: the
wall time from the start to the done message against one sound unit per
line (the pace the tone queue sets), the CPU time of the whole process
against its wall time, and the bytes sent to the terminal per line.

    /usr/bin/python3 bench/run_pace_bench.py build/encrypt [--lines N]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_child import SOUND_UNIT_SECONDS, PtyChild  # noqa: E402

DONE = b"ZeltoENcrypted"
CLOSING = b"Type ZELTOX10 without parameters to see HELP!"


def write_text_file(path, line_count):
    """Lines of 0 to 78 printable bytes, as a text file of mixed line lengths holds."""
    with open(path, "wb") as text:
        for number in range(line_count):
            length = (number * 37) % 79
            text.write(bytes(33 + (number + i) % 94 for i in range(length)) + b"\r\n")


def measure(binary, line_count):
    directory = tempfile.mkdtemp(prefix="encrypt-bench-")
    write_text_file(os.path.join(directory, "LONG.TXT"), line_count)
    with PtyChild(binary, ["E", "LONG.TXT", "413020"], directory=directory) as run:
        ideal_seconds = line_count * SOUND_UNIT_SECONDS
        done_time = run.wait_for(DONE, timeout=ideal_seconds * 2 + 10)
        run_bytes = len(run.output)
        run.wait_for(CLOSING, timeout=5)
        run.send(b"x")
        end_time = run.wait_end(timeout=5)
    shutil.rmtree(directory)
    return {
        "lines": line_count,
        "ideal_seconds": ideal_seconds,
        "run_seconds": done_time - run.start_time,
        "pace_ratio": (done_time - run.start_time) / ideal_seconds,
        "cpu_percent": 100 * run.total_cpu_seconds() / (end_time - run.start_time),
        "bytes_per_line": run_bytes / line_count,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--lines", type=int, default=20000)
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.lines)
    print("run of %(lines)d lines: %(run_seconds).3f s against %(ideal_seconds).3f s, ratio %(pace_ratio).4f (goal <= 1.02)" % figures)
    print("CPU of the process:  %(cpu_percent).2f %% of wall time (goal < 5 %%)" % figures)
    print("bytes to the terminal per line: %(bytes_per_line).1f (goal <= 40)" % figures)


if __name__ == "__main__":
    main()
