"""Output files on the real file system. A run that does not finish leaves
the file that stood under its output name byte for byte as it was; where
none stood, the name holds what the run wrote before it stopped. No hidden
pending file is left behind. Every run is redirected, without a terminal;
the runs are started together, as each failure waits five seconds in the
error trap."""

import collections
import os
import resource
import signal
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, OtherUser, binary_from_arguments, check, finish_without_terminal,  # noqa: E402
                     limit_s, run_lines_s, skip, start_without_terminal)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import TRAP_START  # noqa: E402

binary = binary_from_arguments()

EARLIER = b"EARLIER OUTPUT, KEEP ME\r\n" * 400  # longer than any output below
TRAP = TRAP_START.encode()
LIMIT_BYTES = 2048
LONG_LINE = b"y" * 998 + b"\r\n"
SHORT_LINE = b"a line of a long file, to be stopped\r\n"
STOP_LINES = 20000
STOP_AFTER_ROWS = 50  # progress rows shown before the stop request


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT_BYTES, LIMIT_BYTES))


def same(output, reference):
    return output == reference


def first_bytes_that_fit(output, reference):
    return output == reference[:LIMIT_BYTES]


def whole_lines_before_the_stop(output, reference):
    lines = len(output) // len(reference)
    # The line of the last row shown may not have been written yet.
    return STOP_AFTER_ROWS - 1 <= lines < STOP_LINES and output == reference * lines


Case = collections.namedtuple("Case", "what arguments input_name data output_name reference_input related stop")
ENCRYPT = ["E", "A.TXT", "1"]
# reference_input: the input of a completed run that writes the lines written
# before the failure (None: nothing was written); related: how what the output
# name holds, where no file stood, relates to that run's output; stop: how
# the run is stopped, if not by a failure of its own.
cases = [
    Case("empty input", ENCRYPT, "A.TXT", b"", "A.ZEC", None, same, None),
    Case("byte 26 first", ENCRYPT, "A.TXT", b"\x1agood line\r\n", "A.ZEC", None, same, None),
    Case("a line the cipher refuses", ["E", "A.TXT", "9999"], "A.TXT",
         b"good line\r\n" + b"x" * 19 + b"\xfa\r\nlast line\r\n", "A.ZEC", b"good line\r\n", same, None),
    # Password 9999 straight after the extension: keySum 36, so "!" cannot be decrypted.
    Case("a wrong password", ["C", "A.ZEC9999"], "A.ZEC", b"ok line\r\n!\r\nlast line\r\n", "A.ZDC",
         b"ok line\r\n", same, None),
    Case("a file size limit", ENCRYPT, "A.TXT", LONG_LINE * 4, "A.ZEC", LONG_LINE * 4, first_bytes_that_fit,
         limit_file_size),
    Case("SIGTERM", ENCRYPT, "A.TXT", SHORT_LINE * STOP_LINES, "A.ZEC", SHORT_LINE, whole_lines_before_the_stop,
         signal.SIGTERM),
]


def fixture(files, modes=None):
    directory = scratch_directory(files)
    for name, mode in (modes or {}).items():
        os.chmod(os.path.join(directory, name), mode)
    return directory


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as data:
        return data.read()


def wait_for_rows(directory, rows):
    limit = limit_s(run_lines_s(rows))
    deadline = time.monotonic() + limit
    while read(directory, "out.txt").count(b"Writing") < rows:
        check(time.monotonic() < deadline, "no %d progress rows within %.1f s" % (rows, limit))
        time.sleep(0.01)


def finish(what, process, directory, names, trap):
    """The run ended with exit code 0, left exactly `names` (and out.txt) and
    showed the trap's message exactly when `trap`."""
    code, output = finish_without_terminal(process, directory, duration_s=TRAP_WAIT_S if trap else 0.0)
    check(code == 0, "%s: exit code %d" % (what, code))
    left = sorted(os.listdir(directory))
    check(left == sorted(names + ["out.txt"]), "%s: the directory holds %s" % (what, left))
    check((TRAP in output) == trap, "%s: the trap's message %s" % (what, "missing" if trap else "shown"))


# Completed runs give the bytes that the failing runs must have written;
# then every run is started, before the scenarios, so that they wait in the
# error trap side by side.
references = {}
for case in cases:
    if case.reference_input is not None:
        directory = fixture({case.input_name: case.reference_input})
        process = start_without_terminal(binary, case.arguments, directory)
        references[case.what] = (process, directory)
for case in cases:
    if case.what in references:
        process, directory = references[case.what]
        finish(case.what + ", completed", process, directory, [case.input_name, case.output_name], False)
        references[case.what] = read(directory, case.output_name)

runs = []
for case in cases:
    for earlier in (False, True):
        files = {case.input_name: case.data}
        if earlier:
            files[case.output_name] = EARLIER
        directory = fixture(files)
        options = {"preexec_fn": case.stop} if callable(case.stop) else {}
        runs.append((case, earlier, start_without_terminal(binary, case.arguments, directory, **options), directory))

# A completed run over a longer earlier file, whose mode the new file keeps.
replaced = fixture({"A.TXT": LONG_LINE * 4, "A.ZEC": EARLIER}, {"A.ZEC": 0o640})
replacing = start_without_terminal(binary, ENCRYPT, replaced)

# A read-only earlier file still fails the open (root ignores the mode: run as nobody).
refused = None
if os.geteuid() != 0:
    read_only = fixture({"A.TXT": b"good line\r\n", "A.ZEC": EARLIER}, {"A.ZEC": 0o444})
    refused = start_without_terminal(binary, ENCRYPT, read_only)
elif (other_user := OtherUser(binary)).why_not:
    skip("a read-only earlier file", other_user.why_not)
else:
    read_only = other_user.directory({"A.TXT": b"good line\r\n", "A.ZEC": EARLIER})
    os.chmod(os.path.join(read_only, "A.ZEC"), 0o444)
    refused = start_without_terminal(other_user.program(), ENCRYPT, read_only, **other_user.popen_options())



@scenario
def a_run_that_does_not_finish_keeps_the_earlier_file_or_its_own_lines():
    for case, earlier, process, directory in runs:
        if case.stop == signal.SIGTERM:
            wait_for_rows(directory, STOP_AFTER_ROWS)
            process.send_signal(signal.SIGTERM)
    for case, earlier, process, directory in runs:
        how = "%s, %s an earlier %s" % (case.what, "over" if earlier else "without", case.output_name)
        finish(how, process, directory, [case.input_name, case.output_name], case.stop != signal.SIGTERM)
        output = read(directory, case.output_name)
        if earlier:
            check(output == EARLIER, "%s: the earlier file changed (%d bytes)" % (how, len(output)))
        else:
            reference = references.get(case.what, b"")
            check(case.related(output, reference), "%s: the output holds %r" % (how, output[:120]))


@scenario
def a_completed_run_replaces_a_longer_earlier_file_and_keeps_its_mode():
    finish("completed over a longer earlier file", replacing, replaced, ["A.TXT", "A.ZEC"], False)
    check(read(replaced, "A.ZEC") == references["a file size limit"], "the earlier file was not replaced completely")
    check(stat.S_IMODE(os.stat(os.path.join(replaced, "A.ZEC")).st_mode) == 0o640, "the replaced file's mode changed")


@scenario
def a_read_only_earlier_file_fails_the_open():
    if refused:
        finish("a read-only earlier file", refused, read_only, ["A.TXT", "A.ZEC"], True)
        check(read(read_only, "A.ZEC") == EARLIER, "the read-only earlier file changed")


run_scenarios()
