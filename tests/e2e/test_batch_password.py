"""encrypt-batch asks for the password on the terminal with its echo off and
gives the terminal back as it found it: after the answer, after Ctrl+Z (the
echo on while the program is stopped, off again once it continues), and
after Ctrl+C at the prompt, which ends the program with status 1 and nothing
done. An encryption asks twice, and two answers that differ do nothing.
Every password source that gives nothing (the prompt, a FIFO without a
writer, a pipe nobody writes, by name or by descriptor) ends within the stop
limit of SIGTERM or SIGINT; one whose writer comes late still gives the
password."""

import os
import re
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, handlers_installed,  # noqa: E402
                     limit_s, seconds_to_end, stop_limit)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
PROMPT = re.compile(rb"Password: ")
AGAIN = re.compile(rb"Password again: ")
MEMO = b"MEMO TO ALL STAFF\r\n"


def echoes(session):
    return bool(session.modes_now()[3] & termios.ECHO)


def wait_for_prompt(session, prompt):
    session.wait_for_output(prompt)
    session.wait_until(lambda: not echoes(session), "the echo off at the prompt")


@scenario
def the_password_is_not_shown_and_ctrl_z_gives_the_echo_back():
    directory = scratch_directory({"MEMOS.TXT": MEMO})
    with Session(batch, ["-e", "MEMOS.TXT"], directory=directory) as session:
        wait_for_prompt(session, PROMPT)
        session.send(b"\x1a")
        session.wait_stopped()
        check(echoes(session), "the echo is off while the program is stopped")
        os.killpg(session.pid, signal.SIGCONT)  # as the shell continues a job
        session.wait_until(lambda: not echoes(session), "the echo off again at the prompt")
        session.send(b"413020\r")
        wait_for_prompt(session, AGAIN)
        session.send(b"413020\r")
        end = session.wait_end()
        check(end == ("exit", 0), "ended with %s" % (end,))
        check(b"413020" not in bytes(session.output), "the password was shown")
        check(session.modes_now() == session.modes_before, "terminal modes changed")
    check(os.path.exists(os.path.join(directory, "MEMOS.ZEC")), "MEMOS.ZEC was not made")


@scenario
def ctrl_c_at_the_prompt_and_answers_that_differ_do_nothing():
    for answers, status in (([b"\x03"], 1), ([b"413020\r", b"413021\r"], 1)):
        directory = scratch_directory({"MEMOS.TXT": MEMO})
        with Session(batch, ["-e", "MEMOS.TXT"], directory=directory) as session:
            for answer, prompt in zip(answers, (PROMPT, AGAIN)):
                wait_for_prompt(session, prompt)
                session.send(answer)
            end = session.wait_end(timeout=limit_s())
            check(end == ("exit", status), "%r: ended with %s" % (answers, end))
            check(session.modes_now() == session.modes_before, "%r: terminal modes changed" % answers)
        check(sorted(os.listdir(directory)) == ["MEMOS.TXT"], "%r: left %s" % (answers, os.listdir(directory)))


def asleep(pid):
    """The program's main thread sleeps (in its read, its open or its poll)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "S"
    except OSError:
        return False


# The sources that give nothing: (what, the options naming it, a descriptor to
# hand down or None); "P" is a FIFO in the start directory that nobody opens.
SILENT_SOURCES = [
    ("a FIFO without a writer", lambda pipe: ["--password-file", "P"], None),
    ("/dev/fd/N on a pipe nobody writes", lambda pipe: ["--password-file", "/dev/fd/%d" % pipe], True),
    ("--password-fd on a pipe nobody writes", lambda pipe: ["--password-fd", str(pipe)], True),
]
STOPPED = re.compile(rb"encrypt-batch: [^\n]*: stopped\n")  # one line, naming the source


@scenario
def a_stop_ends_every_source_that_gives_nothing():
    limit = stop_limit(batch)
    for what, options, handed_down in SILENT_SOURCES:
        for number in (signal.SIGTERM, signal.SIGINT):
            how = "%s, %s" % (what, signal.Signals(number).name)
            directory = scratch_directory({"MEMOS.TXT": MEMO})
            os.mkfifo(os.path.join(directory, "P"))
            silent, writer = os.pipe()  # the writing end stays open here, unwritten
            process = subprocess.Popen([batch, "-e", *options(silent), "MEMOS.TXT"], cwd=directory,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       pass_fds=(silent,) if handed_down else (), env=base_environment())
            deadline = time.monotonic() + limit_s()
            while not (handlers_installed(process.pid, number) and asleep(process.pid)):
                check(time.monotonic() < deadline and process.poll() is None, "%s: never waited" % how)
                time.sleep(0.005)
            took = seconds_to_end(process, number)
            os.close(silent)
            os.close(writer)
            check(took <= limit, "%s: ended %.3f s after the signal" % (how, took))
            errors = process.stderr.read()
            check(process.returncode == 1 and STOPPED.fullmatch(errors), "%s: exit %d, %r" % (how, process.returncode,
                                                                                           errors))
            check(sorted(os.listdir(directory)) == ["MEMOS.TXT", "P"], "%s: left %s" % (how, os.listdir(directory)))
            shutil.rmtree(directory)


@scenario
def a_stop_ends_the_prompt():
    limit = stop_limit(batch)
    for how, stop in (("SIGTERM", lambda session: os.kill(session.pid, signal.SIGTERM)),
                      ("Ctrl+C", lambda session: session.send(b"\x03"))):
        directory = scratch_directory({"MEMOS.TXT": MEMO})
        with Session(batch, ["-e", "MEMOS.TXT"], directory=directory) as session:
            wait_for_prompt(session, PROMPT)
            session.wait_until(lambda: asleep(session.pid), "the prompt's wait", every_s=0.005)
            sent = time.monotonic()
            stop(session)
            end = session.wait_end()
            check(session.end_time - sent <= limit, "%s: ended %.3f s after it" % (how, session.end_time - sent))
            check(end == ("exit", 1), "%s: ended with %s" % (how, end))
            check(session.modes_now() == session.modes_before, "%s: terminal modes changed" % how)
        check(sorted(os.listdir(directory)) == ["MEMOS.TXT"], "%s: left %s" % (how, os.listdir(directory)))


@scenario
def a_writer_that_comes_late_gives_the_password():
    for what, name in (("a FIFO", "P"), ("/dev/fd/N on a pipe", None)):
        directory = scratch_directory({"MEMOS.TXT": MEMO})
        os.mkfifo(os.path.join(directory, "P"))
        reading, writing = os.pipe()
        source = name or "/dev/fd/%d" % reading

        def write_late():
            time.sleep(0.2)
            if name:
                with open(os.path.join(directory, name), "wb") as fifo:
                    fifo.write(b"413020\n")
            else:
                os.write(writing, b"413020\n")

        writer = threading.Thread(target=write_late)
        writer.start()
        done = subprocess.run([batch, "-e", "--password-file", source, "MEMOS.TXT"], cwd=directory,
                              stdin=subprocess.DEVNULL, capture_output=True, pass_fds=(reading,),
                              env=base_environment(), timeout=limit_s(0.2))
        writer.join()
        os.close(reading)
        os.close(writing)
        check(done.returncode == 0, "%s: exit %d, %r" % (what, done.returncode, done.stderr))
        with open(os.path.join(directory, "MEMOS.ZEC"), "rb") as made:
            check(made.read() == b"UMVX ]X KVV ]^KPP\r\n", "%s: MEMOS.ZEC is not the encryption" % what)
        shutil.rmtree(directory)


if __name__ == "__main__":
    run_scenarios()
