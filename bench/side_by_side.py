"""What the CPU benchmarks share: the program and the minimal frame loop run
at once, each pinned to a processor of its own, and a HOME whose .asoundrc
sends the tones to ALSA's file plugin on a null device, as a sound card
would take them, so that the program is measured with its tones playing."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import send_tones_to_file  # noqa: E402

TASKSET = "/usr/bin/taskset"


def processors():
    """Two processors for the program and the loop: the last two this process may use."""
    usable = sorted(os.sched_getaffinity(0))
    return (usable[-2], usable[-1]) if len(usable) >= 2 else (usable[0], usable[0])


def pinned(program, arguments, processor):
    """The command line that runs `program` on `processor` alone, as (binary, arguments) for a Session."""
    return TASKSET, ["-c", str(processor), program] + list(arguments)


def write_tones_home(home):
    """Makes `home` a HOME whose tones go through ALSA's file plugin into /dev/null."""
    send_tones_to_file(home, "/dev/null")


def thread_cpu_seconds(pid, name):
    """The CPU time of the threads of process `pid` called `name` (their scheduler's counts)."""
    total_ns = 0
    task_directory = "/proc/%d/task" % pid
    for task in os.listdir(task_directory):
        try:
            with open(os.path.join(task_directory, task, "comm")) as comm:
                if comm.read().strip() != name:
                    continue
            with open(os.path.join(task_directory, task, "schedstat")) as stat:
                total_ns += int(stat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total_ns / 1e9
