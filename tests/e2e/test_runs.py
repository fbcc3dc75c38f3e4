"""Encryption and decryption runs of the real program: the end screens, the
round trip through the convert prompt, a stop in the middle of a long run,
and a run with standard output redirected."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, expect_clean_end, limit_s,  # noqa: E402
                     run_lines_s)

CLOSING = "Type ZELTOX10 without parameters to see HELP!"
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "MEMOS.TXT")

binary = binary_from_arguments()
directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
shutil.copy(SAMPLE, os.path.join(directory, "memos.txt"))  # a lower-case host name is matched
with open(SAMPLE, "rb") as sample:
    plain = sample.read()
total = len(plain) - 2 * plain.count(b"\r\n")
RUN_S = run_lines_s(plain.count(b"\r\n"))


def rows(session, count):
    return [line.rstrip() for line in session.screen.display[:count]]


with Session(binary, ["E", "MEMOS.TXT", "413020"], directory=directory) as session:
    session.wait_for_text(CLOSING, duration_s=RUN_S)
    expected = [
        "Reading MEMOS   .TXT : %7s bytes" % format(total, ","),
        "Writing MEMOS   .ZEC : %7s bytes" % format(total, ","),
        "",
        "MEMOS   .TXT is now ZeltoENcrypted with password ****** in MEMOS   .ZEC",
        CLOSING,
        "",
    ]
    check(rows(session, 6) == expected, "encryption end screen:\n%s" % "\n".join(rows(session, 6)))
    session.wait_for_key_wait()
    session.send(b"x")
    expect_clean_end(session, "encryption")
check(os.path.exists(os.path.join(directory, "MEMOS.ZEC")), "MEMOS.ZEC was not written")
os.remove(os.path.join(directory, "memos.txt"))

with Session(binary, ["C", "MEMOS.ZEC", "413020"], directory=directory) as session:
    session.wait_for_text("(Enter=Yes/Other=No)", duration_s=RUN_S)
    expected = [
        "Reading MEMOS   .ZEC : %7s bytes" % format(total, ","),
        "Writing MEMOS   .ZDC : %7s bytes" % format(total, ","),
        "",
        "MEMOS   .ZEC is now ZeltoDEcrypted with password ****** in MEMOS   .ZDC",
        "Convert MEMOS   .ZDC to MEMOS   .TXT ? (Enter=Yes/Other=No)",
    ]
    check(rows(session, 5) == expected, "decryption end screen:\n%s" % "\n".join(rows(session, 5)))
    session.send(b"\r")
    session.wait_for_text(CLOSING)
    check(rows(session, 7)[5:] == ["        1 file(s) copied", CLOSING],
          "after the copy:\n%s" % "\n".join(rows(session, 8)))
    session.wait_for_key_wait()
    session.send(b"x")
    expect_clean_end(session, "decryption")
with open(os.path.join(directory, "MEMOS.TXT"), "rb") as back:
    check(back.read() == plain, "MEMOS.TXT did not come back byte for byte")

# A stop request in the middle of a long run keeps every line written so far.
long_directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
lines = [b"line %05d of a long file" % number for number in range(20000)]
with open(os.path.join(long_directory, "LONG.TXT"), "wb") as long_file:
    long_file.write(b"".join(line + b"\r\n" for line in lines))
with Session(binary, ["E", "LONG.TXT", "1"], directory=long_directory) as session:
    session.wait_for_text("Writing LONG")
    session.pump(0.5)
    os.kill(session.pid, signal.SIGTERM)
    expect_clean_end(session, "SIGTERM during a run")
with open(os.path.join(long_directory, "LONG.ZEC"), "rb") as partial:
    written = partial.read()
check(written.endswith(b"\r\n"), "the partial output does not end with a whole line")
count = written.count(b"\r\n")
check(100 < count < len(lines), "%d lines kept after the stop" % count)

# Paced by its tones, the program sleeps once for a burst of them, not once a
# tone (580 times a second); waiting for a key, it does not wake at all.
SOUND_UNIT_SECONDS = 2048 / 1193180


def sleeps_of_main_thread(pid):
    with open("/proc/%d/task/%d/status" % (pid, pid)) as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise RuntimeError("no voluntary_ctxt_switches for %d" % pid)


paced_directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
paced_lines = 2000
with open(os.path.join(paced_directory, "PACED.TXT"), "wb") as paced_file:
    paced_file.write(b"a line of text\r\n" * paced_lines)
paced_seconds = paced_lines * SOUND_UNIT_SECONDS
with Session(binary, ["E", "PACED.TXT", "1"], directory=paced_directory) as session:
    session.wait_for_text("Writing PACED", timeout=5)
    before = sleeps_of_main_thread(session.pid)
    session.pump(1.0)
    sleeps = sleeps_of_main_thread(session.pid) - before
    check(sleeps <= 60, "%d sleeps in a second of a paced run" % sleeps)
    session.wait_for_text(CLOSING, timeout=paced_seconds + max(2, paced_seconds / 2))
    session.pump(0.3)  # the last tones play out
    before = sleeps_of_main_thread(session.pid)
    session.pump(1.0)
    sleeps = sleeps_of_main_thread(session.pid) - before
    check(sleeps == 0, "%d sleeps in a second of the closing wait" % sleeps)
    session.send(b"x")
    expect_clean_end(session, "paced run")

# Redirected: the run finishes, the .ZEC is written and the texts go to the log.
redirect_directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
shutil.copy(SAMPLE, os.path.join(redirect_directory, "MEMOS.TXT"))
with open(os.path.join(redirect_directory, "log"), "wb") as log:
    completed = subprocess.run([binary, "E", "MEMOS.TXT", "1"], stdin=subprocess.DEVNULL, stdout=log,
                               cwd=redirect_directory, env=base_environment(), start_new_session=True,
                               timeout=limit_s(RUN_S))
check(completed.returncode == 0, "redirected run exit code %d" % completed.returncode)
with open(os.path.join(redirect_directory, "log"), "rb") as log:
    text = log.read()
check(b"\x1b" not in text, "escape sequences in the redirected output")
check(text.endswith(b"in MEMOS   .ZEC\r\n" + CLOSING.encode() + b"\r\n"), "redirected output ends %r" % text[-120:])
check(os.path.getsize(os.path.join(redirect_directory, "MEMOS.ZEC")) == len(plain), "the .ZEC size differs")
