"""Start-up of the real program on a pseudo-terminal, as medians over runs,
beside a minimal program that reads its terminfo entry and draws one
screen (first_screen.cpp): exec to the first frame (the closing message of
a command that is neither E nor C), exec to the end of `--help`, and exec
to the minimal program's screen. The benchmark pins itself, and so all it
starts, to one processor: a wrapper that pinned each run would add its own
start to every figure.

    /usr/bin/python3 bench/startup_bench.py build/encrypt [--runs N]
"""

import argparse
import os
import re
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from harness import Session  # noqa: E402
from screen_texts import CLOSING as CLOSING_TEXT  # noqa: E402
from side_by_side import processors  # noqa: E402

CLOSING = re.compile(re.escape(CLOSING_TEXT.encode()))


def exec_to_screen_ms(program, arguments, waits_as_the_program=True):
    with Session(program, arguments, keep_screen=False) as session:
        drawn = session.wait_for_output(CLOSING)
        started = session.exec_time()
        if waits_as_the_program:  # a key typed before its wait begins does not end it
            session.wait_for_key_wait()
        session.send(b"\r")  # a line, for the minimal program's terminal as it found it
        session.wait_end()
    return (drawn - started) * 1000


def exec_to_end_ms(program, arguments):
    with Session(program, arguments, keep_screen=False) as session:
        started = session.exec_time()
        session.wait_end()
    return (session.end_time - started) * 1000


def measure(binary, runs=20):
    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {processors()[0]})
    minimal = os.path.join(os.path.dirname(binary), "bench", "first_screen")
    first_frame, help_end, minimal_screen = [], [], []
    for _ in range(runs):  # interleaved, so that a load spike meets all three alike
        first_frame.append(exec_to_screen_ms(binary, ["X"]))
        help_end.append(exec_to_end_ms(binary, ["--help"]))
        minimal_screen.append(exec_to_screen_ms(minimal, [], waits_as_the_program=False))
    os.sched_setaffinity(0, affinity)
    return {
        "runs": runs,
        "first_frame_ms": statistics.median(first_frame),
        "help_ms": statistics.median(help_end),
        "minimal_screen_ms": statistics.median(minimal_screen),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=20)
    options = parser.parse_args()
    figures = measure(os.path.abspath(options.binary), options.runs)
    print("exec to the first frame:        median %(first_frame_ms).2f ms  (goal <= 1.2 ms, %(runs)d runs)" % figures)
    print("exec to the end of --help:      median %(help_ms).2f ms  (goal <= 1.0 ms)" % figures)
    print("a minimal program's one screen: median %(minimal_screen_ms).2f ms" % figures)


if __name__ == "__main__":
    main()
