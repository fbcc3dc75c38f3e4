"""A soak of the stop path: runs over a stretch of NULs, over a long text
read at the tones' pace, with standard output a pipe nobody reads, and with
the stop signals blocked in the inherited mask, each sent SIGTERM at a
random moment once it answers signals. Every run ends within the stop limit
of the signal with exit 0, the terminal as it was found, the earlier output
file exactly as it was and nothing else left behind.

    ENCRYPT_STOP_SOAK_SEED  the random seed (printed)
    ENCRYPT_STOP_SOAK_RUNS  runs (200)
    ENCRYPT_STOP_SOAK_JOBS  sessions at the same time (4)"""

import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, binary_from_arguments, check, expect_clean_end, handlers_installed,  # noqa: E402
                     stop_limit)
from scenarios import play_jobs, run_scenarios, scenario  # noqa: E402

SEED = int(os.environ.get("ENCRYPT_STOP_SOAK_SEED", "1217"))
RUNS = int(os.environ.get("ENCRYPT_STOP_SOAK_RUNS", "200"))
JOBS = int(os.environ.get("ENCRYPT_STOP_SOAK_JOBS", "4"))
BINARY = binary_from_arguments()
LIMIT = stop_limit(BINARY)
EARLIER = b"the earlier file\r\n"
TEXT = b"".join(b"line %05d of a long file\r\n" % number for number in range(5000))
KINDS = ("nuls", "text", "stuck output", "blocked")
BLOCKED = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT)


def soak_run(job, directory):
    number, kind = job
    rng = random.Random("%d:%d" % (SEED, number))
    how = name_of(job)
    with open(os.path.join(directory, "INPUT.TXT"), "wb") as source:
        if kind == "nuls":
            source.truncate(1 << 32)
        else:
            source.write(TEXT)
    with open(os.path.join(directory, "INPUT.ZEC"), "wb") as earlier:
        earlier.write(EARLIER)
    options = {}
    held = None
    if kind == "stuck output":
        fifo = os.path.join(directory, "stuck")
        os.mkfifo(fifo)
        held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)  # a reader that never reads
        options["stdout_path"] = fifo
    if kind == "blocked":
        options["blocked_signals"] = BLOCKED
    with Session(BINARY, ["E", "INPUT.TXT", "1"], directory=directory, **options) as session:
        session.wait_until(lambda: handlers_installed(session.pid), how + ": handlers installed", every_s=0.005)
        session.pump(rng.uniform(0, 0.5))
        sent_at = time.monotonic()
        os.kill(session.pid, signal.SIGTERM)
        if kind == "stuck output":  # the terminal is used for keys only
            end = session.wait_end()
            check(end == ("exit", 0), "%s: ended with %s" % (how, end))
            check(session.modes_now() == session.modes_before, how + ": terminal modes not restored")
        else:
            expect_clean_end(session, how)
        latency = session.end_time - sent_at
        check(latency < LIMIT, "%s: ended %.3f s after SIGTERM (limit %.3f s)" % (how, latency, LIMIT))
    if held is not None:
        os.close(held)
        os.unlink(os.path.join(directory, "stuck"))
    names = sorted(os.listdir(directory))
    check(names == ["INPUT.TXT", "INPUT.ZEC"], "%s: files left %s" % (how, names))
    with open(os.path.join(directory, "INPUT.ZEC"), "rb") as kept:
        check(kept.read() == EARLIER, how + ": the earlier file changed")
    return latency


def name_of(job):
    return "run %d (%s)" % job


@scenario
def every_stop_ends_in_time_and_leaves_the_earlier_file():
    print("stop soak: seed %d, %d runs, %d at a time" % (SEED, RUNS, JOBS), flush=True)
    jobs = [(number, KINDS[number % len(KINDS)]) for number in range(RUNS)]
    latencies = sorted(play_jobs(soak_run, jobs, JOBS, name_of, "ENCRYPT_STOP_SOAK_SEED=%d" % SEED))
    print("latency: median %.4f s, slowest %.4f s" % (latencies[len(latencies) // 2], latencies[-1]))


run_scenarios()
