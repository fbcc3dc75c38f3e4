"""Timings of the real program on a pseudo-terminal, as medians over runs:
start to the first drawn frame, a key to the end of the wait, and the CPU
time of all its threads while it waits for a key.

    /usr/bin/python3 bench/terminal_bench.py build/encrypt [--runs N] [--wait-runs N] [--wait-seconds S]
"""

import argparse
import os
import re
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from harness import LEAVE_ALTERNATE, Session  # noqa: E402
from screen_texts import CLOSING  # noqa: E402



def measure(binary, runs=20, wait_runs=3, wait_seconds=5.0):
    first_frame_ms, key_ms = [], []
    for _ in range(runs):
        with Session(binary, ["X"]) as session:
            drawn = session.wait_for_output(re.compile(re.escape(CLOSING.encode())))
            first_frame_ms.append((drawn - session.exec_time()) * 1000)
            session.pump(0.05)
            sent = time.monotonic()
            session.send(b"a")
            key_ms.append((session.wait_for_output(LEAVE_ALTERNATE) - sent) * 1000)
            session.wait_end()

    cpu_share = []
    for _ in range(wait_runs):
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            cpu_before, wall_before = session.cpu_seconds(), time.monotonic()
            session.pump(wait_seconds)
            cpu_after, wall_after = session.cpu_seconds(), time.monotonic()
            cpu_share.append((cpu_after - cpu_before) / (wall_after - wall_before) * 100)
            session.send(b"a")
            session.wait_end()

    return {
        "runs": runs,
        "wait_runs": wait_runs,
        "wait_seconds": wait_seconds,
        "first_frame_ms": statistics.median(first_frame_ms),
        "key_ms": statistics.median(key_ms),
        "wait_cpu_percent": statistics.median(cpu_share),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--wait-runs", type=int, default=3)
    parser.add_argument("--wait-seconds", type=float, default=5.0)
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.runs, options.wait_runs, options.wait_seconds)
    print("start to first drawn frame:  median %(first_frame_ms).2f ms  (goal < 5 ms, %(runs)d runs)" % figures)
    print("key to end of the wait:      median %(key_ms).2f ms  (goal < 5 ms, %(runs)d runs)" % figures)
    print("CPU during a %(wait_seconds).0f s wait:      median %(wait_cpu_percent).4f %% of wall time  (goal < 1 %%, %(wait_runs)d runs)"
          % figures)


if __name__ == "__main__":
    main()
