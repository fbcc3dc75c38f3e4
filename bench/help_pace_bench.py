"""Pace of the help screen of the real program on a pseudo-terminal, its
tones playing into ALSA's file plugin on a null device (side_by_side.py):
the wall time of its three reveal passes against one sound unit per
character, and the CPU time of the whole process during the passes and
during the wait that follows them, against the wall time; the passes' CPU
time also against the minimal frame loop run beside them (frame_loop.py);
and how long after its clock tick the 30-second wait ends.

    /usr/bin/python3 bench/help_pace_bench.py build/encrypt [--wait-seconds S]

Without --wait-seconds the whole 30-second wait runs out and the program
ends by itself; with it, a key ends the wait after S seconds.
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
from harness import LEAVE_ALTERNATE  # noqa: E402
from harness import SOUND_UNIT_S as SOUND_UNIT_SECONDS  # noqa: E402
from harness import Session, base_environment  # noqa: E402
from side_by_side import pinned, processors, write_tones_home  # noqa: E402

ANY_BYTE = re.compile(rb".", re.DOTALL)

CHARACTERS_PER_PASS = 1564  # 23 lines of 68
PASSES = 3
# The bottom-right corner of the frame: shown only by the last character of the last pass.
LAST_CHARACTER = re.compile(re.escape("\u2518".encode()))
FULL_WAIT_SECONDS = 546 * 65536 / 1193180


def after_tick_ms(seconds):
    """How far `seconds` on the monotonic clock lie after the clock tick before them."""
    return 1000 * (round(seconds * 1e9) * 1193180 // 10**9 % 65536) / 1193180


def measure(binary, wait_seconds=None):
    ideal_seconds = PASSES * CHARACTERS_PER_PASS * SOUND_UNIT_SECONDS
    home = tempfile.mkdtemp(prefix="encrypt-bench-home-")
    write_tones_home(home)
    program_cpu, loop_cpu = processors()
    program, arguments = pinned(binary, [], program_cpu)
    with Session(program, arguments, environment=base_environment(HOME=home), keep_screen=False) as help_run:
        first_frame_time = help_run.wait_for_output(ANY_BYTE, timeout=5)
        cpu_at_first_frame = help_run.cpu_seconds()
        with FrameLoop(binary, ideal_seconds, -1, loop_cpu) as loop:  # the help writes no file
            passes_end_time = help_run.wait_for_output(LAST_CHARACTER, timeout=ideal_seconds * 2 + 5)
            cpu_at_passes_end = help_run.cpu_seconds()
            loop_share = loop.cpu_share()
        wait_end_ms = None
        if wait_seconds is None:
            wait_end_ms = after_tick_ms(help_run.wait_for_output(LEAVE_ALTERNATE, timeout=FULL_WAIT_SECONDS + 5))
            help_run.wait_end(timeout=5)
            end_time = help_run.end_time
            wait_wall = end_time - passes_end_time
        else:
            help_run.pump(wait_seconds)
            wait_wall = wait_seconds
            cpu_before_key = help_run.cpu_seconds()
            help_run.send(b"x")
            help_run.wait_end(timeout=5)
            end_time = help_run.end_time
        total_wall = end_time - help_run.started
        total_cpu = help_run.total_cpu_s
        passes_wall = passes_end_time - first_frame_time
        if wait_seconds is None:
            wait_cpu = total_cpu - cpu_at_passes_end
        else:
            wait_cpu = cpu_before_key - cpu_at_passes_end
        passes_share = (cpu_at_passes_end - cpu_at_first_frame) / passes_wall
        shutil.rmtree(home)
        return {
            "ideal_seconds": ideal_seconds,
            "passes_seconds": passes_wall,
            "passes_from_start_seconds": passes_end_time - help_run.started,
            "passes_deviation_percent": 100 * (passes_wall / ideal_seconds - 1),
            "passes_cpu_percent": 100 * passes_share,
            "loop_cpu_percent": 100 * loop_share,
            "passes_cpu_to_loop": passes_share / loop_share,
            "wait_end_after_tick_ms": wait_end_ms,
            "wait_seconds": wait_wall,
            "wait_cpu_percent": 100 * wait_cpu / wait_wall,
            "total_seconds": total_wall,
            "total_cpu_percent": 100 * total_cpu / total_wall,
        }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--wait-seconds", type=float)
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.wait_seconds)
    print("three passes: %(passes_seconds).3f s from the first frame (%(passes_from_start_seconds).3f s from the start)"
          " against %(ideal_seconds).3f s, %(passes_deviation_percent)+.2f %% (goal within 1 %%)" % figures)
    print("CPU during the passes: %(passes_cpu_percent).3f %% of wall time (goal < 0.5 %%)" % figures)
    print("the minimal frame loop beside them: %(loop_cpu_percent).3f %%;"
          " the passes against it: %(passes_cpu_to_loop).3f (goal <= 1.5)" % figures)
    if figures["wait_end_after_tick_ms"] is not None:
        print("the 30 s wait ended %(wait_end_after_tick_ms).2f ms after its tick (goal < 1 ms)" % figures)
    print("CPU during %(wait_seconds).1f s of the wait: %(wait_cpu_percent).3f %% of wall time" % figures)
    print("CPU of the whole process: %(total_cpu_percent).2f %% of %(total_seconds).2f s (goal < 2 %%)" % figures)


if __name__ == "__main__":
    main()
