"""Pace of an encryption run of the real program on a pseudo-terminal: the
wall time from the start to the done message against one sound unit per
line (the pace the tone queue sets); the CPU time of the whole process
(every thread) from its first frame to the done message, against that wall
time, against the minimal frame loop run beside it (frame_loop.py), and per
byte of input; the sound thread's part of it; and the bytes sent to the
terminal per line. With --sound the tones play, into ALSA's file plugin on
a null device (side_by_side.py); the program and the loop each run on a
processor of their own.

    /usr/bin/python3 bench/run_pace_bench.py build/encrypt [--lines N] [--line-bytes B] [--sound]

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
from frame_loop import FrameLoop  # noqa: E402
from harness import SOUND_UNIT_S as SOUND_UNIT_SECONDS  # noqa: E402
from harness import Session, base_environment  # noqa: E402
from screen_texts import CLOSING as CLOSING_TEXT, ENCRYPTED  # noqa: E402
from side_by_side import pinned, processors, thread_cpu_seconds, write_tones_home  # noqa: E402

ANY_BYTE = re.compile(rb".", re.DOTALL)

DONE = re.compile(re.escape(ENCRYPTED.encode()))
CLOSING = re.compile(re.escape(CLOSING_TEXT.encode()))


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


def measure(binary, line_count, line_bytes=None, sound=False):
    directory = tempfile.mkdtemp(prefix="encrypt-bench-")
    text_bytes = write_text_file(os.path.join(directory, "LONG.TXT"), line_count, line_bytes)
    if sound:
        write_tones_home(directory)
    ideal_seconds = line_count * SOUND_UNIT_SECONDS
    program_cpu, loop_cpu = processors()
    program, arguments = pinned(binary, ["E", "LONG.TXT", "413020"], program_cpu)
    with Session(program, arguments, directory=directory, environment=base_environment(HOME=directory),
                 keep_screen=False) as run, \
            FrameLoop(binary, ideal_seconds, 60 if line_bytes is None else line_bytes, loop_cpu) as loop:
        first_frame_time = run.wait_for_output(ANY_BYTE, timeout=5)
        cpu_at_first_frame = run.cpu_seconds()
        sound_at_first_frame = thread_cpu_seconds(run.pid, "sound")
        done_time = run.wait_for_output(DONE, timeout=ideal_seconds * 2 + 10)
        run_cpu = run.cpu_seconds() - cpu_at_first_frame
        sound_cpu = thread_cpu_seconds(run.pid, "sound") - sound_at_first_frame
        run_bytes = len(run.output)
        run.wait_until(lambda: CLOSING.search(run.output), "the closing message", timeout=5)  # it may come with the done message
        loop_share = loop.cpu_share()
        run.send(b"x")
        run.wait_end(timeout=5)
    shutil.rmtree(directory)
    run_seconds = done_time - run.started
    cpu_share = run_cpu / (done_time - first_frame_time)
    return {
        "lines": line_count,
        "ideal_seconds": ideal_seconds,
        "run_seconds": run_seconds,
        "pace_ratio": run_seconds / ideal_seconds,
        "cpu_percent": 100 * cpu_share,
        "loop_cpu_percent": 100 * loop_share,
        "cpu_to_loop": cpu_share / loop_share,
        "sound_share_percent": 100 * sound_cpu / run_cpu,
        "cpu_ns_per_byte": 1e9 * run_cpu / max(text_bytes, 1),
        "bytes_per_line": run_bytes / line_count,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--lines", type=int, default=20000)
    parser.add_argument("--line-bytes", type=int)
    parser.add_argument("--sound", action="store_true", help="the tones play, into ALSA's file plugin")
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.lines, options.line_bytes, options.sound)
    print("run of %(lines)d lines: %(run_seconds).3f s against %(ideal_seconds).3f s, ratio %(pace_ratio).4f (goal <= 1.02)" % figures)
    print("CPU from the first frame to the done message: %(cpu_percent).3f %% of wall time, %(cpu_ns_per_byte).2f ns a byte"
          % figures)
    print("the minimal frame loop beside it: %(loop_cpu_percent).3f %%; the run against it: %(cpu_to_loop).3f"
          " (the sound thread %(sound_share_percent).1f %% of the run's)" % figures)
    print("bytes to the terminal per line: %(bytes_per_line).1f (goal <= 40)" % figures)


if __name__ == "__main__":
    main()
