"""A stop request is answered inside a read that never returns: a kernel
pipe that never has data (tracefs's trace_pipe) bound under a DOS name
passes as a regular file, and its read is taken up again after every
signal. The program ends within the stop limit, the terminal restored,
exit status 0, the earlier output file kept. Needs root and tracefs."""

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

BINARY = binary_from_arguments()
STOP_LIMIT = stop_limit(BINARY)
EARLIER = b"the earlier file\r\n"
READ_SETTLE_S = 0.3  # the program reaches its read long before this


def mount(*arguments):
    return subprocess.run(["mount", *arguments], capture_output=True).returncode == 0


def in_read(pid):
    with open("/proc/%d/syscall" % pid) as syscall:
        return syscall.read().split()[0] == "0"  # read


if os.geteuid() != 0 or not shutil.which("mount"):
    skip_all("needs root and mount")
tracing = tempfile.mkdtemp(prefix="encrypt-tracefs-")
if not mount("-t", "tracefs", "nodev", tracing):
    os.rmdir(tracing)
    skip_all("no tracefs to mount")
try:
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
                      "%s: ended %.3f s after the signal (limit %.3f s)" % (how, session.end_time - sent_at, STOP_LIMIT))
        finally:
            subprocess.run(["umount", memos])
        names = sorted(os.listdir(directory))
        check(names == ["MEMOS.TXT", "MEMOS.ZEC"], "%s: files left %s" % (how, names))
        with open(os.path.join(directory, "MEMOS.ZEC"), "rb") as kept:
            check(kept.read() == EARLIER, how + ": the earlier MEMOS.ZEC is not as it was")
        shutil.rmtree(directory)
finally:
    subprocess.run(["umount", tracing])
    os.rmdir(tracing)
