"""Timings of the real program on a pseudo-terminal, as medians over runs:
start to the first drawn frame, a key to the end of the wait, and the CPU
time used while the program waits for a key for five seconds.

    /usr/bin/python3 bench/terminal_bench.py build/encrypt [--runs N]
"""

import argparse
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import LEAVE_ALTERNATE, Session  # noqa: E402

CLOSING = "Type ZELTOX10 without parameters to see HELP!"
WAIT_SECONDS = 5.0


def cpu_seconds(pid):
    """CPU time of a process so far, from the scheduler's nanosecond count."""
    with open("/proc/%d/schedstat" % pid) as stat:
        return int(stat.read().split()[0]) / 1e9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--wait-runs", type=int, default=3)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)

    first_frame_ms, key_ms = [], []
    for _ in range(options.runs):
        with Session(binary, ["X"]) as session:
            drawn = session.wait_for_output(re.compile(re.escape(CLOSING.encode())))
            first_frame_ms.append((drawn - session.exec_time()) * 1000)
            session.pump(0.05)
            sent = time.monotonic()
            session.send(b"a")
            key_ms.append((session.wait_for_output(LEAVE_ALTERNATE) - sent) * 1000)
            session.wait_end()

    cpu_share = []
    for _ in range(options.wait_runs):
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            cpu_before, wall_before = cpu_seconds(session.pid), time.monotonic()
            session.pump(WAIT_SECONDS)
            cpu_after, wall_after = cpu_seconds(session.pid), time.monotonic()
            cpu_share.append((cpu_after - cpu_before) / (wall_after - wall_before) * 100)
            session.send(b"a")
            session.wait_end()

    print("start to first drawn frame:  median %.2f ms  (goal < 5 ms, %d runs)" % (statistics.median(first_frame_ms), options.runs))
    print("key to end of the wait:      median %.2f ms  (goal < 5 ms, %d runs)" % (statistics.median(key_ms), options.runs))
    print("CPU during a %.0f s wait:      median %.4f %% of wall time  (goal < 1 %%, %d runs)"
          % (WAIT_SECONDS, statistics.median(cpu_share), options.wait_runs))


if __name__ == "__main__":
    main()
