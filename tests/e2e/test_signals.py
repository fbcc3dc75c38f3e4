"""Signals during the closing wait: the stop requests end the program on its
normal path, Ctrl+Z stops it with the terminal given back and a continue
takes it again, a crash still restores the terminal and, with core dumps
allowed, leaves no core dump holding the password."""

import os
import resource
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (Session, base_environment, binary_from_arguments, check, expect_clean_end,  # noqa: E402
                     handlers_installed, limit_s)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import CLOSING  # noqa: E402

binary = binary_from_arguments()


@scenario
def stop_requests_end_on_the_normal_path():
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            os.kill(session.pid, number)
            expect_clean_end(session, signal.Signals(number).name)


@scenario
def a_crash_restores_the_terminal():
    # A crash: the terminal is restored, then the signal takes its course.
    for number in (signal.SIGSEGV, signal.SIGABRT):
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            os.kill(session.pid, number)
            expect_clean_end(session, signal.Signals(number).name, expected=("signal", number))


PASSWORD = b"918273645"


def started(pid, program):
    try:
        return os.readlink("/proc/%d/exe" % pid) == os.path.realpath(program)
    except OSError:
        return False


def crashed_with_cores_allowed(argv, directory, ready):
    """Starts `argv` in `directory` with core dumps allowed and no terminal,
    sends it SIGSEGV once `ready(pid)` holds and returns whether it dumped a core."""
    pid = os.fork()
    if pid == 0:
        try:
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            os.setsid()
            os.chdir(directory)
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            os.execve(argv[0], argv, base_environment())
        finally:
            os._exit(127)
    try:
        deadline = time.monotonic() + limit_s()
        while not ready(pid):
            check(time.monotonic() < deadline, "%s: not ready to be crashed" % argv[0])
            time.sleep(0.01)
        os.kill(pid, signal.SIGSEGV)
    finally:
        _, status = os.waitpid(pid, 0)
    check(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGSEGV, "%s: did not crash" % argv[0])
    return os.WCOREDUMP(status)


@scenario
def a_crash_leaves_no_core_dump_holding_the_password():
    # A process that holds the password in clear makes no core dump of it. The
    # dump flag of the wait status tells wherever the system's core_pattern puts
    # cores; a process without the password crashed the same way shows that
    # dumps are made here at all, and any core in the start directory is searched.
    directory = scratch_directory({"LONG.TXT": b"a line to encrypt\r\n" * 20000})
    sleeper = shutil.which("sleep")
    if not crashed_with_cores_allowed([sleeper, "60"], directory, lambda pid: started(pid, sleeper)):
        print("no core dumps here (core_pattern %r): the crash is checked without them"
              % open("/proc/sys/kernel/core_pattern").read().strip())
    # The stop requests' handlers come after the crash guard: with them in, the password is held.
    dumped = crashed_with_cores_allowed([binary, "E", "LONG.TXT", PASSWORD.decode()], directory,
                                        lambda pid: handlers_installed(pid, signal.SIGTERM))
    check(not dumped, "the crash dumped a core of the process that holds the password")
    for name in os.listdir(directory):
        if name.startswith("core"):
            with open(os.path.join(directory, name), "rb") as core:
                check(PASSWORD not in core.read(), "%s holds the password" % name)
    shutil.rmtree(directory)


@scenario(valgrind=True)
def ctrl_z_stops_and_a_continue_takes_the_terminal_again():
    # Ctrl+Z: stopped with the terminal as the shell needs it; continued, it takes
    # the terminal again, draws the whole screen anew and still waits for its key.
    # Valgrind takes a stop signal's default action for an ignore: under it the
    # program goes through its stop and on at once, so the stopped state is
    # looked at only without it.
    with Session(binary, ["X"]) as session:
        session.wait_for_text(CLOSING)
        session.send(b"\x1a")
        if harness.memory_checker is None:
            session.wait_stopped()
            session.pump(0.05)
            check(session.modes_now() == session.modes_before, "stopped: terminal modes not restored")
            check(session.left_alternate_screen(), "stopped: still on the alternate screen")
            check(not session.screen.cursor.hidden, "stopped: the cursor is hidden")
        session.screen.reset()
        os.kill(session.pid, signal.SIGCONT)
        session.wait_for_text(CLOSING)
        check(session.modes_now() != session.modes_before, "continued: the keyboard is not raw again")
        check(session.screen.cursor.hidden, "continued: the cursor is visible")
        check(session.still_running(), "continued: the wait ended by itself")
        session.wait_for_key_wait()
        session.send(b" ")
        expect_clean_end(session, "after a stop and continue")


run_scenarios()
