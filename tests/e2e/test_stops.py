"""Stop requests are answered wherever the program is, and what it inherits
does not make it deaf or fragile: a long stretch of NUL bytes, a child
program, output nobody reads (a pipe, a stuck terminal), signals blocked or
ignored at start (nohup), the other signals that end a process, a storm of
resizes, host resources refused at start, and the password in the process
list. The latency asserted is the program's own: from the signal to the end
its launcher sees."""

import fcntl
import math
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, OtherUser, Session, base_environment, binary_from_arguments, check,  # noqa: E402
                     expect_clean_end, handlers_installed, limit_s, run_lines_s, skip, stop_limit)
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import CLOSING, CONVERT_ANSWERS, HIT_ANY_KEY, line, progress_row  # noqa: E402

BINARY = binary_from_arguments()
STOP_LIMIT = stop_limit(BINARY)
SANITIZED = STOP_LIMIT > 0.1
EARLIER = b"the earlier file\r\n"


def encrypted(line, key_sum):
    return bytes(code + key_sum + math.floor(math.log(position)) if code > 32 else code
                 for position, code in enumerate(line, 1))


def lines_file(count):
    return b"".join(b"line %05d of a long file\r\n" % number for number in range(count))


def scratch(files):
    directory = tempfile.mkdtemp(prefix="encrypt-stops-")
    for name, data in files.items():
        if isinstance(data, int):  # a sparse file of NULs that long
            with open(os.path.join(directory, name), "wb") as sparse:
                sparse.truncate(data)
        else:
            with open(os.path.join(directory, name), "wb") as plain:
                plain.write(data)
    return directory


def interpreter(directory, name, body):
    """A shell script in `directory` to stand for the command interpreter, and the start of a
    decryption whose convert prompt is answered with Enter."""
    path = os.path.join(directory, name)
    with open(path, "w") as script:
        script.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    with open(os.path.join(directory, "A.ZEC"), "wb") as zec:
        zec.write(encrypted(b"one line", 1) + b"\r\n")
    return path


def wait_answering(session, number=signal.SIGTERM):
    session.wait_until(lambda: handlers_installed(session.pid, number), "the handlers installed", every_s=0.005)


def expect_stop(session, sent_at, how, expected=("exit", 0), restored=True, screen=True):
    """Ended as expected within the stop limit of `sent_at`; `restored`: the terminal
    as it was found, `screen`: the program had drawn its screen there."""
    if restored and screen:
        expect_clean_end(session, how, expected)
    else:
        end = session.wait_end()
        check(end == expected, "%s: ended with %s, expected %s" % (how, end, expected))
        check(not restored or session.modes_now() == session.modes_before, how + ": terminal modes not restored")
    latency = session.end_time - sent_at
    if os.environ.get("ENCRYPT_STOPS_VERBOSE"):
        print("%s: %.4f s" % (how, latency))
    check(latency < STOP_LIMIT, "%s: ended %.3f s after the signal (limit %.3f s)" % (how, latency, STOP_LIMIT))


def expect_files(directory, expected, how):
    """The directory holds exactly `expected` (name: bytes or None for any content)."""
    names = sorted(os.listdir(directory))
    check(names == sorted(expected), "%s: files left %s, expected %s" % (how, names, sorted(expected)))
    for name, data in expected.items():
        if data is not None:
            with open(os.path.join(directory, name), "rb") as kept:
                check(kept.read() == data, "%s: %s is not as it was" % (how, name))


LONG = lines_file(20000)
STOP = ("exit", 0)
SIGNALS_INSIDE_NULS = [(number, STOP) for number in (
    signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
    signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGPWR, signal.SIGIO, signal.SIGRTMIN + 1)]
SIGNALS_INSIDE_NULS += [(number, ("signal", number)) for number in (signal.SIGSYS, signal.SIGTRAP, signal.SIGSTKFLT)]


@scenario
def signals_inside_a_stretch_of_nuls_are_answered():
    # Inside a 4 GB stretch of NULs the reader never reaches a tone: every stop
    # request, and every signal that ends a process, is still answered there,
    # the earlier output file kept and the pending file removed.
    for number, expected in SIGNALS_INSIDE_NULS + [("hang-up", STOP)]:
        how = "%s inside NULs" % (number if isinstance(number, str) else signal.strsignal(number))
        directory = scratch({"SPARSE.TXT": 4 << 30, "SPARSE.ZEC": EARLIER})
        with Session(BINARY, ["E", "SPARSE.TXT", "1"], directory=directory) as session:
            wait_answering(session)
            session.pump(0.3)
            sent_at = time.monotonic()
            if number == "hang-up":
                session.hang_up()
            else:
                os.kill(session.pid, number)
            expect_stop(session, sent_at, how, expected, restored=number != "hang-up")
        expect_files(directory, {"SPARSE.TXT": None, "SPARSE.ZEC": EARLIER}, how)
        shutil.rmtree(directory)


@scenario
def a_stop_during_the_copy_ends_the_interpreters_process_group():
    # A stop request while the command interpreter runs is passed to the
    # interpreter's process group (here a shell and its sleep) and ends the
    # program; a group that ignores it is killed a moment later.
    for what, body in (("a shell and its sleep", "echo $$ > group.txt\nsleep 20\n"),
                       ("one that ignores SIGTERM", "trap '' TERM\necho $$ > group.txt\nsleep 20\n")):
        how = "SIGTERM during the copy, %s" % what
        directory = scratch({})
        slow = interpreter(directory, "slow-interpreter", body)
        with Session(BINARY, ["C", "A.ZEC", "1"], directory=directory,
                     environment=base_environment(COMSPEC=slow)) as session:
            session.wait_for_text(CONVERT_ANSWERS)
            session.send(b"\r")
            group_file = os.path.join(directory, "group.txt")
            session.wait_until(lambda: os.path.exists(group_file) and os.path.getsize(group_file) > 0,
                               "the interpreter started")
            session.pump(0.1)
            sent_at = time.monotonic()
            os.kill(session.pid, signal.SIGTERM)
            expect_stop(session, sent_at, how)
            group = int(open(group_file).read())
            deadline = time.monotonic() + limit_s()
            while time.monotonic() < deadline:
                try:
                    os.killpg(group, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.01)
            else:
                os.killpg(group, signal.SIGKILL)
                check(False, "%s: the interpreter's process group outlived the stop request" % how)
        shutil.rmtree(directory)


@scenario
def the_interpreter_starts_with_nothing_blocked_and_only_the_inherited_ignores():
    # The interpreter starts with nothing blocked and every signal at its default,
    # except what the program was started with ignored: a copy under nohup keeps
    # its ignore of the hang-up, and the program's own ignores (SIGPIPE, SIGXFSZ)
    # do not reach it.
    directory = scratch({})
    recorder = interpreter(directory, "recorder", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > signals.txt\n")
    with Session(BINARY, ["C", "A.ZEC", "1"], directory=directory, environment=base_environment(COMSPEC=recorder),
                 ignored_signals=(signal.SIGHUP,), blocked_signals=(signal.SIGTERM, signal.SIGINT)) as session:
        session.wait_for_text(CONVERT_ANSWERS)
        session.send(b"\r")
        session.wait_for_text(CLOSING)
        session.wait_for_key_wait()
        session.send(b"k")
        expect_clean_end(session, "the recorded copy")
    masks = dict(line.split(":") for line in open(os.path.join(directory, "signals.txt")).read().split("\n") if line)
    check(int(masks["SigBlk"], 16) == 0, "the interpreter starts with signals blocked: %s" % masks["SigBlk"].strip())
    # Signals 32 and 33 are the C library's own, which it keeps away from every child.
    library_signals = sum(1 << (number - 1) for number in range(32, signal.SIGRTMIN))
    check(int(masks["SigIgn"], 16) & ~library_signals == 1 << (signal.SIGHUP - 1),
          "the interpreter's ignored signals: %s, expected only SIGHUP" % masks["SigIgn"].strip())
    shutil.rmtree(directory)


@scenario
def signals_blocked_at_start_are_unblocked():
    # Signals blocked in the mask the program inherits are unblocked: SIGTERM
    # and Ctrl+C in the middle of a run are answered.
    for how, stop in (("SIGTERM", lambda session: os.kill(session.pid, signal.SIGTERM)),
                      ("Ctrl+C", lambda session: session.send(b"\x03"))):
        how += ", inherited blocked"
        directory = scratch({"LONG.TXT": LONG, "LONG.ZEC": EARLIER})
        with Session(BINARY, ["E", "LONG.TXT", "1"], directory=directory,
                     blocked_signals=(signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT)) as session:
            session.wait_for_text("Writing LONG")
            session.pump(0.2)
            sent_at = time.monotonic()
            stop(session)
            if how.startswith("Ctrl+C"):
                session.wait_for_text(HIT_ANY_KEY)
                session.wait_for_key_wait()
                session.send(b"k")
                expect_clean_end(session, how)
            else:
                expect_stop(session, sent_at, how)
        expect_files(directory, {"LONG.TXT": LONG, "LONG.ZEC": EARLIER}, how)
        shutil.rmtree(directory)


@scenario
def under_nohup_a_lost_terminal_ends_only_the_keyboard_and_the_screen():
    # Under nohup (SIGHUP ignored, output redirected) a lost terminal ends only
    # the keyboard and the screen: the run completes and its text is whole.
    two_thousand = lines_file(2000)
    directory = scratch({"BIG.TXT": two_thousand})
    output = os.path.join(directory, "nohup.out")
    with Session(BINARY, ["E", "BIG.TXT", "1"], directory=directory, stdout_path=output,
                 ignored_signals=(signal.SIGHUP,)) as session:
        session.pump(0.5)
        session.hang_up()
        end = session.wait_end(run_lines_s(2000))
        check(end == ("exit", 0), "nohup: ended with %s" % (end,))
    with open(os.path.join(directory, "BIG.ZEC"), "rb") as zec:
        check(zec.read() == b"".join(encrypted(each, 1) + b"\r\n" for each in two_thousand.split(b"\r\n")[:-1]),
              "nohup: the run did not complete")
    with open(output, "rb") as redirected:
        text = redirected.read()
    check(text.endswith(line(CLOSING)) and progress_row("Writing", "BIG.ZEC", 50000).encode() in text,
          "nohup: the redirected text is not whole: ...%r" % text[-200:])
    shutil.rmtree(directory)


@scenario
def with_standard_output_stuck_stop_requests_are_answered():
    # Standard output a pipe that nobody reads: the stop requests and Ctrl+Break
    # are answered, the unwritten output dropped, the earlier file kept.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        how = "%s with standard output stuck" % signal.Signals(number).name
        directory = scratch({"LONG.TXT": LONG, "LONG.ZEC": EARLIER})
        fifo = os.path.join(directory, "stuck")
        os.mkfifo(fifo)
        held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)  # a reader that never reads
        with Session(BINARY, ["E", "LONG.TXT", "1"], directory=directory, stdout_path=fifo) as session:
            # About 60 KB of progress rows fill it: some 800 lines.
            deadline = time.monotonic() + limit_s(run_lines_s(800))
            sizes = [-1]
            while sizes[-1] <= 0 or sizes[-1] != sizes[-2]:  # the pipe full: the program waits for room
                check(time.monotonic() < deadline, how + ": the pipe never filled")
                session.pump(0.2)
                unread = bytearray(4)
                fcntl.ioctl(held, termios.FIONREAD, unread)
                sizes.append(int.from_bytes(unread, "little"))
            sent_at = time.monotonic()
            os.kill(session.pid, number)
            expect_stop(session, sent_at, how, screen=False)  # with standard output redirected, keys only
        os.close(held)
        os.unlink(fifo)
        expect_files(directory, {"LONG.TXT": LONG, "LONG.ZEC": EARLIER}, how)
        shutil.rmtree(directory)


@scenario
def a_terminal_that_takes_nothing_more_does_not_hold_a_stop_up():
    # A terminal that takes nothing more (its reader stopped reading, filled by
    # a storm of resizes): a stop request still ends the program, the terminal's
    # modes restored without waiting on its output.
    directory = scratch({"LONG.TXT": LONG, "LONG.ZEC": EARLIER})
    with Session(BINARY, ["E", "LONG.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing LONG")
        # A frame of the whole screen a resize, at most one a frame: some 40 frames fill it.
        deadline = time.monotonic() + limit_s(40 * 0.016)
        while select.select([], [session.slave], [], 0)[1]:  # room left on the terminal
            check(time.monotonic() < deadline, "the terminal never filled")
            os.kill(session.pid, signal.SIGWINCH)
            time.sleep(0.005)
        time.sleep(0.2)  # the program now waits for the terminal
        sent_at = time.monotonic()
        os.kill(session.pid, signal.SIGTERM)
        end = session.wait_end(read_terminal=False)
        check(end == ("exit", 0), "stuck terminal: ended with %s" % (end,))
        check(session.end_time - sent_at < STOP_LIMIT, "stuck terminal: ended %.3f s after the signal"
              % (session.end_time - sent_at))
        check(session.modes_now() == session.modes_before, "stuck terminal: modes not restored")
    expect_files(directory, {"LONG.TXT": LONG, "LONG.ZEC": EARLIER}, "stuck terminal")
    shutil.rmtree(directory)


@scenario
def a_storm_of_resizes_draws_at_most_once_a_frame():
    # A storm of 20,000 resizes during a run draws at most once a frame.
    directory = scratch({"LONG.TXT": LONG})
    with Session(BINARY, ["E", "LONG.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing LONG")
        before = len(session.output)
        for _ in range(20000):
            os.kill(session.pid, signal.SIGWINCH)
        session.pump(0.1)
        sent = len(session.output) - before
        os.kill(session.pid, signal.SIGTERM)
        expect_clean_end(session, "after a storm of resizes")
    check(sent < 1 << 20, "20,000 resizes wrote %d bytes to the terminal" % sent)
    shutil.rmtree(directory)


@scenario
def the_process_list_shows_the_password_as_stars():
    # The process list shows the password as stars of its length (blanks kept);
    # the screen and the key are what they always were.
    for arguments, shown, key_sum in (
            (["E", "A.TXT", "413020"], ["E", "A.TXT", "******"], 8),
            (["E", "A.TXT", "4130 20"], ["E", "A.TXT", "**** **"], 8),
            (["e", "A.TXT 41"], ["e", "A.TXT **"], 5),
            (["X", "A.TXT", "413020"], ["X", "A.TXT", "413020"], None)):
        directory = scratch({"A.TXT": b"Dear all\r\n"})
        with Session(BINARY, arguments, directory=directory) as session:
            session.wait_for_text(CLOSING)
            with open("/proc/%d/cmdline" % session.pid, "rb") as cmdline:
                words = cmdline.read().split(b"\0")[1:-1]
            check(words == [word.encode() for word in shown], "%r: the process list shows %r" % (arguments, words))
            session.wait_for_key_wait()
            session.send(b"k")
            expect_clean_end(session, "%r" % arguments)
        if key_sum is not None:
            with open(os.path.join(directory, "A.ZEC"), "rb") as zec:
                check(zec.read() == encrypted(b"Dear all", key_sum) + b"\r\n", "%r: the key changed" % arguments)
        shutil.rmtree(directory)


# Host resources refused at start (threads, memory, descriptors): the program
# runs without them, or fails as a run does, and never aborts. A limit on
# threads holds only for a user other than root, so that run is nobody's.
# Without a terminal a failed run waits the trap's time in full: the runs
# are started before the scenarios, so that it waits beside them.
MEMOS = {"MEMOS.TXT": b"hello\r\nworld\r\n"}
refusals = []  # what is refused, the command, its start directory, the options that refuse it
if not SANITIZED:  # the sanitizers reserve far more address space than any sane limit, and need descriptors
    refusals.append(("descriptors", [BINARY], scratch(MEMOS),
                     {"preexec_fn": lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (6, 6))}))
    refusals.append(("memory", [BINARY], scratch(MEMOS),
                     {"preexec_fn": lambda: resource.setrlimit(resource.RLIMIT_AS, (12 << 20, 12 << 20))}))
other_user = OtherUser(BINARY)
if other_user.why_not is None:
    # The limit comes after the change of user, so that the program itself still starts.
    refusals.append(("threads", ["prlimit", "--nproc=1", other_user.program()], other_user.directory(MEMOS),
                     other_user.popen_options()))
refused_runs = []
for what, command, directory, options in refusals:
    with open(os.path.join(directory, "out.txt"), "wb") as out:
        refused_runs.append((what, directory, subprocess.Popen(
            command + ["E", "MEMOS.TXT", "1"], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
            cwd=directory, env=base_environment(ASAN_OPTIONS="detect_leaks=0"),  # the leak check needs a thread
            start_new_session=True, **options)))


@scenario
def host_resources_refused_at_start_never_abort_the_program():
    if other_user.why_not:
        skip("threads refused", other_user.why_not)
    for what, directory, process in refused_runs:
        _, errors = process.communicate(timeout=limit_s(TRAP_WAIT_S + run_lines_s(2)))
        # A run that fails says why on standard error, in one line.
        failed_as_a_run = what == "descriptors" and re.fullmatch(rb"encrypt: [ -~]*\n", errors)
        check(process.returncode == 0 and (not errors or failed_as_a_run),
              "%s refused: exit %d, %r" % (what, process.returncode, errors[:200]))
        if what != "descriptors":
            with open(os.path.join(directory, "MEMOS.ZEC"), "rb") as made:
                check(made.read() == encrypted(b"hello", 1) + b"\r\n" + encrypted(b"world", 1) + b"\r\n",
                      "%s refused: the run did not complete" % what)
        shutil.rmtree(directory)


run_scenarios()
