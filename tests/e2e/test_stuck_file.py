"""A stop request is answered inside a read that never returns: a kernel
pipe that never has data (tracefs's trace_pipe) bound under a DOS name
passes as a regular file, and its read is taken up again after every
signal. The program ends within the stop limit, the terminal restored,
exit status 0, the earlier output file kept. encrypt-batch does the same
where one of its workers is held in such a read (exit status 1), the
files done before kept. Needs root and tracefs."""

import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, binary_from_arguments, check, expect_clean_end, handlers_installed,  # noqa: E402
                     skip_all, stop_limit)
from scenarios import run_scenarios, scenario  # noqa: E402

BINARY = binary_from_arguments()
BATCH = os.path.join(os.path.dirname(BINARY), "encrypt-batch")
STOP_LIMIT = stop_limit(BINARY)
EARLIER = b"the earlier file\r\n"
READ_SETTLE_S = 0.3  # the program reaches its read long before this


def mount(*arguments):
    return subprocess.run(["mount", *arguments], capture_output=True).returncode == 0


def in_read(pid, thread=None):
    with open("/proc/%d/%ssyscall" % (pid, "" if thread is None else "task/%s/" % thread)) as syscall:
        return syscall.read().split()[0] == "0"  # read


def a_thread_in_read(pid):
    return any(in_read(pid, thread) for thread in os.listdir("/proc/%d/task" % pid))


if os.geteuid() != 0 or not shutil.which("mount"):
    skip_all("needs root and mount")
tracing = tempfile.mkdtemp(prefix="encrypt-tracefs-")
if not mount("-t", "tracefs", "nodev", tracing):
    os.rmdir(tracing)
    skip_all("no tracefs to mount")


@atexit.register
def unmount_tracefs():
    subprocess.run(["umount", tracing])
    os.rmdir(tracing)


@scenario
def a_stop_request_inside_a_read_that_never_returns_is_answered():
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        how = "%s inside a read that never returns" % signal.Signals(number).name
        directory = tempfile.mkdtemp(prefix="encrypt-stuck-")
        memos = os.path.join(directory, "MEMOS.TXT")
        open(memos, "wb").close()
        with open(os.path.join(directory, "MEMOS.ZEC"), "wb") as earlier:
            earlier.write(EARLIER)
        check(mount("--bind", os.path.join(tracing, "trace_pipe"), memos), "trace_pipe not bound")
        try:
            with Session(BINARY, ["E", "MEMOS.TXT", "1"], directory=directory) as session:
                session.wait_until(lambda: handlers_installed(session.pid), "the handlers installed", every_s=0.005)
                session.pump(READ_SETTLE_S)
                check(in_read(session.pid), how + ": the program is not in its read")
                sent_at = time.monotonic()
                os.kill(session.pid, number)
                expect_clean_end(session, how)
                check(session.end_time - sent_at < STOP_LIMIT,
                      "%s: ended %.3f s after the signal (limit %.3f s)" % (how, session.end_time - sent_at,
                                                                             STOP_LIMIT))
        finally:
            subprocess.run(["umount", memos])
        names = sorted(os.listdir(directory))
        check(names == ["MEMOS.TXT", "MEMOS.ZEC"], "%s: files left %s" % (how, names))
        with open(os.path.join(directory, "MEMOS.ZEC"), "rb") as kept:
            check(kept.read() == EARLIER, how + ": the earlier MEMOS.ZEC is not as it was")
        shutil.rmtree(directory)


@scenario
def a_batch_worker_held_in_such_a_read_does_not_hold_up_a_stop():
    """-j 2 on a file done at once and one whose read never returns: SIGTERM ends the batch all the same."""
    directory = tempfile.mkdtemp(prefix="encrypt-stuck-")
    stuck = os.path.join(directory, "STUCK.ZEC")
    open(stuck, "wb").close()
    with open(os.path.join(directory, "A.ZEC"), "wb") as done:
        done.write(b"ij\r\n")  # "ab" under key sum 8
    check(mount("--bind", os.path.join(tracing, "trace_pipe"), stuck), "trace_pipe not bound")
    try:
        process = subprocess.Popen([BATCH, "-d", "-k", "8", "-j", "2", "A.ZEC", "STUCK.ZEC"], cwd=directory,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + READ_SETTLE_S + 2
        while not (os.path.exists(os.path.join(directory, "A.ZDC")) and handlers_installed(process.pid) and
                   a_thread_in_read(process.pid)):
            check(time.monotonic() < deadline and process.poll() is None, "batch: no worker came to its read")
            time.sleep(0.005)
        sent_at = time.monotonic()
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            check(False, "batch: still running 2 s after SIGTERM")
        took = time.monotonic() - sent_at
        errors = process.stderr.read().decode()
        check(took < STOP_LIMIT + 0.01, "batch: ended %.3f s after the signal (limit %.3f s)" % (took, STOP_LIMIT))
        check(process.returncode == 1 and "did not return" in errors,
              "batch: exit status %d, %r" % (process.returncode, errors))
    finally:
        subprocess.run(["umount", stuck])
    check(sorted(os.listdir(directory)) == ["A.ZDC", "A.ZEC", "STUCK.ZEC"], "batch: left %s" % os.listdir(directory))
    with open(os.path.join(directory, "A.ZDC"), "rb") as kept:
        check(kept.read() == b"ab\r\n", "batch: A.ZDC is not whole")
    shutil.rmtree(directory)



run_scenarios()
