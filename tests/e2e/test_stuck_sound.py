"""A sound device that never takes its samples, or a configuration that
never ends, holds nothing up: the run keeps its pace in silence, uses no
more memory or processor than without sound, ends at once after its last
key, and a stop request ends it within the stop limit."""

import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, expect_clean_end,  # noqa: E402
                     run_lines_s, send_tones_to_file, stop_limit)
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import CLOSING  # noqa: E402

BINARY = binary_from_arguments()
STOP_LIMIT = stop_limit(BINARY)
LINES = 600
RUN_S = run_lines_s(LINES)
# The closing text comes within a frame of its moment; start-up and a loaded machine add the rest.
PACE_SLACK_S = 0.3
MEMORY_SLACK_KB = 8 << 10  # what a configuration read once and a device's buffers may add
CPU_SHARE = 0.3  # of the run's time; an endless configuration keeps a processor busy the whole run


def fifo_nobody_opens(home):
    os.mkfifo(os.path.join(home, "sound"))
    send_tones_to_file(home, os.path.join(home, "sound"))
    return {}, None


def fifo_nobody_reads(home):
    os.mkfifo(os.path.join(home, "sound"))
    send_tones_to_file(home, os.path.join(home, "sound"))
    held = os.open(os.path.join(home, "sound"), os.O_RDWR | os.O_NONBLOCK)  # a reader that never reads
    return {}, held


def config_path_endless(home):
    return {"ALSA_CONFIG_PATH": "/dev/zero"}, None


def user_config_endless(home):
    os.symlink("/dev/zero", os.path.join(home, ".asoundrc"))
    return {}, None


def no_device(home):
    return {}, None


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))


def run(how, setup):
    """A run of LINES lines, ended by a key; returns (its peak memory in KB, its CPU seconds)."""
    with tempfile.TemporaryDirectory() as home:
        changes, held = setup(home)
        environment = base_environment(HOME=home, **changes)
        with open(os.path.join(home, "LONG.TXT"), "wb") as text:
            text.write(b"a line\r\n" * LINES)
        try:
            with Session(BINARY, ["E", "LONG.TXT", "1"], environment=environment, directory=home) as session:
                started = session.exec_time()
                closing_at = session.wait_for_text(CLOSING, duration_s=RUN_S)
                check(closing_at - started < RUN_S + PACE_SLACK_S,
                      "%s: the run took %.2f s, expected %.2f s" % (how, closing_at - started, RUN_S))
                peak_kb = status_kb(session.pid, "VmHWM")
                cpu_s = session.cpu_seconds()
                session.wait_for_key_wait()
                key_at = time.monotonic()
                session.send(b"x")
                expect_clean_end(session, how)
                check(session.end_time - key_at < STOP_LIMIT,
                      "%s: ended %.3f s after the last key" % (how, session.end_time - key_at))

            with Session(BINARY, ["E", "LONG.TXT", "1"], environment=environment, directory=home) as session:
                session.wait_for_text("Writing LONG")
                session.pump(0.3)
                sent_at = time.monotonic()
                os.kill(session.pid, signal.SIGTERM)
                expect_clean_end(session, how + ", SIGTERM")
                check(session.end_time - sent_at < STOP_LIMIT,
                      "%s: ended %.3f s after SIGTERM" % (how, session.end_time - sent_at))
        finally:
            if held is not None:
                os.close(held)
    return peak_kb, cpu_s


@scenario
def a_stuck_device_or_an_endless_configuration_holds_nothing_up():
    base_peak_kb, _ = run("no sound device", no_device)
    for how, setup in (("a file plugin into a FIFO nobody opens", fifo_nobody_opens),
                       ("a file plugin into a FIFO nobody reads", fifo_nobody_reads),
                       ("ALSA_CONFIG_PATH=/dev/zero", config_path_endless),
                       ("~/.asoundrc a link to /dev/zero", user_config_endless)):
        peak_kb, cpu_s = run(how, setup)
        print("%s: peak %d KB (%d KB without sound), %.2f s of processor" % (how, peak_kb, base_peak_kb, cpu_s))
        check(peak_kb < base_peak_kb + MEMORY_SLACK_KB,
              "%s: peak memory %d KB, %d KB without sound" % (how, peak_kb, base_peak_kb))
        check(cpu_s < CPU_SHARE * RUN_S, "%s: %.2f s of processor time in a %.2f s run" % (how, cpu_s, RUN_S))


run_scenarios()
