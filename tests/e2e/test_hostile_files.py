"""What the program opens, and how its output reaches the file, in a start
directory an attacker or an unlucky user has prepared: devices, FIFOs and
sockets under DOS names, standard output into the input or the output
file, a file-size limit, a running output looked at from outside, the
copy at the convert prompt onto a hard link of its source, and a printer
file that is a link or a FIFO."""

import os
import re
import resource
import signal
import socket
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, Session, base_environment, binary_from_arguments, check,  # noqa: E402
                     expect_clean_end, fail, limit_s, run_lines_s, skip)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import CLOSING, CONVERT_ANSWERS, ENCRYPTED, ONTO_ITSELF, TRAP_START, progress_pattern  # noqa: E402

binary = binary_from_arguments()
IS_ROOT = os.geteuid() == 0
TRAP = TRAP_START.encode()
DONE = ENCRYPTED.encode()
FAILURE_REPORT = b"in line No line number"
LINE = b"line of text"
PROGRESS = progress_pattern("Writing", "A.ZEC")
fixture = scratch_directory


def start(directory, arguments, stdout, preexec_fn=None):
    """The program with no controlling terminal and standard input at its end."""
    return subprocess.Popen([binary] + arguments, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            cwd=directory, env=base_environment(), start_new_session=True, preexec_fn=preexec_fn)


def finish(what, process, duration_s=0.0):
    """Waits `duration_s` (and the margin) for the end; exit code 0."""
    try:
        output, _ = process.communicate(timeout=limit_s(duration_s))
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
        fail("%s: still running after %.1f s" % (what, limit_s(duration_s)))
    check(process.returncode == 0, "%s: exit code %d" % (what, process.returncode))
    return output or b""


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as data:
        return data.read()


def make_socket(path):
    """A socket listening at `path`, bound through a descriptor of its directory:
    a socket's path may not pass 107 bytes, which one under a long TMPDIR does."""
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    directory = os.open(os.path.dirname(path), os.O_PATH | os.O_DIRECTORY)
    try:
        server.bind("/proc/self/fd/%d/%s" % (directory, os.path.basename(path)))
    finally:
        os.close(directory)
    server.listen(1)
    return server



# The runs are started together, before the scenarios, so that their waits
# in the error trap and their progress go on side by side.

# A running output seen from outside holds whole blocks, in the file itself
# or, over an earlier file, in the file that is to replace it.
running = []
for earlier in (False, True):
    files = {"A.TXT": (LINE + b"\r\n") * 20000}
    if earlier:
        files["A.ZEC"] = b"earlier\r\n"
    directory = fixture(files)
    running.append((earlier, directory, start(directory, ["E", "A.TXT", "1"], subprocess.DEVNULL)))
running_since = time.monotonic()

# Devices, FIFOs and sockets under DOS names are no files: the run fails at
# its open, as for a file that may not be used, and nothing is created.
# (what, how to make the special entry, its name, the arguments)
sockets = []
special_cases = [
    ("a FIFO as input", lambda path: os.mkfifo(path), "B.TXT", ["E", "B.TXT", "1"]),
    ("a socket as input", lambda path: sockets.append(make_socket(path)), "B.TXT", ["E", "B.TXT", "1"]),
    ("a FIFO as output", lambda path: os.mkfifo(path), "A.ZEC", ["E", "A.TXT", "1"]),
]
if IS_ROOT:
    special_cases += [
        ("the zero device as input", lambda path: os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 5)), "B.TXT",
         ["E", "B.TXT", "1"]),
        ("the null device as output", lambda path: os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3)), "A.ZEC",
         ["E", "A.TXT", "1"]),
    ]

special_runs = []
for what, make, name, arguments in special_cases:
    directory = fixture({"A.TXT": LINE + b"\r\n"})
    make(os.path.join(directory, name))
    special_runs.append((what, directory, start(directory, arguments, subprocess.PIPE), sorted(os.listdir(directory))))

# Standard output into the input (appended: it would grow without end) or
# into the output file: refused at the open, before a line is read.
appended = fixture({"A.TXT": (LINE + b"\r\n") * 3})
with open(os.path.join(appended, "A.TXT"), "ab") as out:
    appending = start(appended, ["E", "A.TXT", "1"], out)
into_output = fixture({"A.TXT": (LINE + b"\r\n") * 3})
with open(os.path.join(into_output, "A.ZEC"), "wb") as out:
    writing_output = start(into_output, ["E", "A.TXT", "1"], out)

# A file-size limit of 4 KiB: the ninth 512-byte block goes out with the
# first byte past 4,608, in line 330, and is refused there.
limited = fixture({"A.TXT": (LINE + b"\r\n") * 1500})
limit_bytes = 4096
limited_run = start(limited, ["E", "A.TXT", "1"], subprocess.PIPE,
                    lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes)))
unlimited = fixture({"A.TXT": (LINE + b"\r\n") * 1500})
unlimited_run = start(unlimited, ["E", "A.TXT", "1"], subprocess.DEVNULL)


@scenario
def a_running_output_holds_whole_blocks():
    time.sleep(max(0.0, running_since + 1.0 - time.monotonic()))
    for earlier, directory, process in running:
        how = "a running output%s" % (" over an earlier file" if earlier else "")
        # The files in the directory the program holds open for writing, but for the earlier file.
        earlier_inode = os.stat(os.path.join(directory, "A.ZEC")).st_ino if earlier else None
        sizes = []
        for fd in os.listdir("/proc/%d/fd" % process.pid):
            link = "/proc/%d/fd/%s" % (process.pid, fd)
            try:
                target = os.readlink(link)
                status = os.stat(link)
                with open("/proc/%d/fdinfo/%s" % (process.pid, fd)) as info:
                    flags = int(re.search(r"flags:\s*([0-7]+)", info.read()).group(1), 8)
            except OSError:
                continue
            if (target.startswith(directory + "/") and stat.S_ISREG(status.st_mode)
                    and flags & os.O_ACCMODE != os.O_RDONLY and status.st_ino != earlier_inode):
                sizes.append(status.st_size)
        check(len(sizes) == 1 and sizes[0] > 0 and sizes[0] % 512 == 0,
              "%s: after a second the file being written holds %s bytes" % (how, sizes))
        process.send_signal(signal.SIGTERM)
        finish(how + ", stopped", process)
        if earlier:
            check(read(directory, "A.ZEC") == b"earlier\r\n", "%s: the earlier file changed" % how)


@scenario
def the_copy_onto_a_hard_link_of_its_source_is_refused():
    # The copy at the convert prompt onto a .TXT that is a hard link of the
    # .ZDC: the interpreter refuses it, and neither name is emptied.
    linked = fixture({"A.TXT": (LINE + b"\r\n") * 3})
    finish("the encryption for the linked copy", start(linked, ["E", "A.TXT", "1"], subprocess.DEVNULL),
           run_lines_s(3))
    os.remove(os.path.join(linked, "A.TXT"))
    with open(os.path.join(linked, "A.ZDC"), "wb") as earlier:
        earlier.write(b"earlier\r\n")
    os.link(os.path.join(linked, "A.ZDC"), os.path.join(linked, "A.TXT"))
    with Session(binary, ["C", "A.ZEC", "1"], directory=linked) as session:
        session.wait_for_text(CONVERT_ANSWERS, run_lines_s(3))
        session.send(b"\r")
        session.wait_for_text(CLOSING)
        check(ONTO_ITSELF in session.text(), "the linked copy: the screen is\n" + session.text())
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "the linked copy")
    check(read(linked, "A.ZDC") == (LINE + b"\r\n") * 3 and read(linked, "A.TXT") == read(linked, "A.ZDC"),
          "the linked copy: A.ZDC holds %r, A.TXT %r" % (read(linked, "A.ZDC"), read(linked, "A.TXT")))


def lines_shown(session):
    match = PROGRESS.search(session.text())
    return int(match.group(1).replace(",", "")) if match else 0


@scenario
def the_printer_file_is_no_link_and_no_fifo():
    # Ctrl+P in the middle of a run switches the echo on. A link is not
    # followed and a FIFO not opened; the run goes on either way.
    outside = fixture({"SECRET.TXT": b"secret\r\n"})
    printer_cases = [
        ("no printer file yet", lambda path: None),
        ("a link to a file outside", lambda path: os.symlink(os.path.join(outside, "SECRET.TXT"), path)),
        ("a FIFO", lambda path: os.mkfifo(path)),
    ]
    for what, make in printer_cases:
        directory = fixture({"A.TXT": (LINE + b"\r\n") * 20000})
        printer = os.path.join(directory, "LPT1.PRN")
        make(printer)
        with Session(binary, ["E", "A.TXT", "1"], directory=directory) as session:
            session.wait_until(lambda: lines_shown(session) > 0, "a progress row")
            session.send(b"\x10")
            echoed_at = lines_shown(session)
            # The run goes on past the echo switch, a hundred lines and more.
            session.wait_until(lambda: lines_shown(session) > echoed_at + 100 * len(LINE), "the run going on",
                               run_lines_s(100))
            os.kill(session.pid, signal.SIGTERM)
            expect_clean_end(session, "printer file: " + what)
        if what == "no printer file yet":
            with open(printer, "rb") as printed:
                check(b"Writing A       .ZEC" in printed.read(), "the echo printed nothing into a new LPT1.PRN")
        elif os.path.islink(printer):
            check(read(outside, "SECRET.TXT") == b"secret\r\n", "the printer echo went through a link")
        else:
            check(stat.S_ISFIFO(os.lstat(printer).st_mode), "the printer FIFO was replaced")


@scenario
def devices_fifos_and_sockets_fail_at_the_open():
    if not IS_ROOT:
        skip("device nodes as input and output", "mknod needs root")
    for what, directory, process, entries in special_runs:
        output = finish(what, process, TRAP_WAIT_S)
        check(TRAP in output and DONE not in output, "%s: no failure at the open:\n%r" % (what, output[-300:]))
        check(sorted(os.listdir(directory)) == entries, "%s: the directory holds %s" % (what, os.listdir(directory)))
    for server in sockets:
        server.close()


@scenario
def standard_output_into_the_input_or_the_output_is_refused():
    finish("standard output appended to the input", appending, TRAP_WAIT_S)
    grown = read(appended, "A.TXT")
    check(grown.startswith((LINE + b"\r\n") * 3) and TRAP in grown and DONE not in grown,
          "standard output appended to the input: the input holds %r" % grown[:300])
    check(not os.path.exists(os.path.join(appended, "A.ZEC")), "standard output appended to the input: A.ZEC made")
    finish("standard output into the output file", writing_output, TRAP_WAIT_S)
    output = read(into_output, "A.ZEC")
    check(TRAP in output and DONE not in output, "standard output into the output file: it holds %r" % output[:300])


@scenario
def a_file_size_limit_ends_the_run_at_the_last_block_that_fits():
    finish("the run without a limit", unlimited_run, run_lines_s(1500))
    output = finish("a file-size limit", limited_run, run_lines_s(330) + TRAP_WAIT_S).decode("latin-1")
    shown = PROGRESS.findall(output)
    check(shown and shown[-1] == "3,960", "a file-size limit: the last progress row shows %s" % (shown[-1:] or "none"))
    check(DONE.decode() not in output and TRAP.decode() in output and FAILURE_REPORT.decode() not in output,
          "a file-size limit: the end of the output is\n%s" % output[-400:])
    check(read(limited, "A.ZEC") == read(unlimited, "A.ZEC")[:limit_bytes],
          "a file-size limit: A.ZEC holds %d bytes, not the first 4,096 of the output" % len(read(limited, "A.ZEC")))


run_scenarios()
