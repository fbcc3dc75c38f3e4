"""encrypt-batch as a Unix tool, run as a user runs it: every line on
standard error begins with "encrypt-batch: " and shows a name's control
bytes as \\xHH; a second run with -n leaves what the first made and says so
in its summary; a missing -o directory is said once, before any file;
--help, --version and a --find-key report into a full or closed output fail
with status 1; --files-from takes NUL-separated names from standard input, and a list
from a pipe;
a single large file shows a progress line on a terminal; the bash
completion offers every option --help names."""

import os
import pty
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import base_environment, binary_from_arguments, check, limit_s  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
COMPLETION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "completion", "encrypt-batch")


def shifted(text, key_sum):
    """The text encrypted as the cipher does for positions 1 and 2 (a shift of the key sum alone)."""
    return bytes(code + key_sum if code > 32 else code for code in text)


def run_batch(arguments, directory, **options):
    options.setdefault("stdin", subprocess.DEVNULL)
    options.setdefault("capture_output", "stdout" not in options)
    return subprocess.run([batch, *arguments], cwd=directory, env=base_environment(), timeout=limit_s(), **options)


@scenario
def every_line_on_standard_error_is_the_programs_and_names_are_escaped():
    forged = b"\x1b]0;X\x07\nFORGED.ZEC: decrypted into FORGED.ZDC\x9b.ZEC"
    directory = scratch_directory({"A.ZEC": shifted(b"ab", 8) + b"\r\n"})
    completed = run_batch(["-d", "-k", "8", "-v", "A.ZEC", os.fsdecode(forged)], directory)
    check(completed.returncode == 1, "exit %d" % completed.returncode)
    lines = completed.stderr.split(b"\n")
    check(lines[-1] == b"" and all(line.startswith(b"encrypt-batch: ") for line in lines[:-1]), repr(completed.stderr))
    check(b"\x1b" not in completed.stderr and b"\x9b" not in completed.stderr and len(lines) == 4,
          "a raw control byte or a forged line: %r" % completed.stderr)
    check(b"encrypt-batch: \\x1B]0;X\\x07\\x0AFORGED.ZEC: decrypted into FORGED.ZDC\\x9B.ZEC: " in completed.stderr,
          repr(completed.stderr))


@scenario
def a_second_run_with_no_clobber_leaves_what_the_first_made():
    directory = scratch_directory({"A.ZEC": shifted(b"ab", 8) + b"\r\n", "B.ZEC": shifted(b"cd", 8) + b"\r\n"})
    first = run_batch(["-d", "-k", "8", "A.ZEC"], directory)
    check(first.returncode == 0 and first.stderr == b"encrypt-batch: 1 done, 0 left, 0 failed, 0 unsure\n",
          repr(first.stderr))
    again = run_batch(["-d", "-k", "8", "-n", "A.ZEC", "B.ZEC"], directory)
    check(again.returncode == 0 and again.stderr == b"encrypt-batch: 1 done, 1 left, 0 failed, 0 unsure\n",
          "exit %d: %r" % (again.returncode, again.stderr))
    missing = run_batch(["-d", "-k", "8", "-o", "nowhere", "A.ZEC", "B.ZEC"], directory)
    check(missing.returncode == 2 and missing.stderr.count(b"nowhere") == 1 and missing.stderr.startswith(
        b"encrypt-batch: -o nowhere: "), "exit %d: %r" % (missing.returncode, missing.stderr))


@scenario
def output_that_cannot_be_written_fails():
    directory = scratch_directory({"A.ZEC": shifted(b"Dear Sir,", 8) + b"\r\n"})
    for arguments in (["--help"], ["--version"], ["--find-key", "A.ZEC"]):
        with open("/dev/full", "wb") as full:
            completed = run_batch(arguments, directory, stdout=full, stderr=subprocess.PIPE)
        check(completed.returncode == 1 and b"No space left on device" in completed.stderr,
              "%s into /dev/full: exit %d, %r" % (arguments, completed.returncode, completed.stderr))
        reader, writer = os.pipe()
        os.close(reader)
        completed = run_batch(arguments, directory, stdout=writer, stderr=subprocess.PIPE)
        os.close(writer)
        check(completed.returncode == 1 and b"Broken pipe" in completed.stderr,
              "%s into a closed pipe: exit %d, %r" % (arguments, completed.returncode, completed.stderr))


@scenario
def the_files_come_from_a_nul_separated_list_on_standard_input():
    directory = scratch_directory({"A B.ZEC": shifted(b"ab", 8) + b"\r\n", "new\nline.ZEC": shifted(b"cd", 8) + b"\r\n"})
    completed = run_batch(["-d", "-k", "8", "--files-from", "-", "-0"], directory, input=b"A B.ZEC\0new\nline.ZEC\0",
                          stdin=None)
    check(completed.returncode == 0, "exit %d: %r" % (completed.returncode, completed.stderr))
    check(sorted(os.listdir(directory)) == ["A B.ZDC", "A B.ZEC", "new\nline.ZDC", "new\nline.ZEC"],
          repr(os.listdir(directory)))
    # A list from a pipe under /dev/fd, as <(find ...) gives it.
    reader, writer = os.pipe()
    os.write(writer, b"A B.ZEC\n")
    os.close(writer)
    piped = run_batch(["-d", "-k", "8", "-f", "--files-from", "/dev/fd/%d" % reader], directory, pass_fds=[reader])
    os.close(reader)
    check(piped.returncode == 0, "a list from a pipe: exit %d: %r" % (piped.returncode, piped.stderr))


@scenario
def a_single_large_file_shows_a_progress_line_on_a_terminal():
    directory = scratch_directory()
    with open(os.path.join(directory, "BIG.TXT"), "wb") as big:
        big.write(b"A line of a memo, as long as most.\r\n" * 1000000)
    leader, follower = pty.openpty()
    completed = run_batch(["-e", "-k", "8", "BIG.TXT"], directory, stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    seen = b""
    try:
        while chunk := os.read(leader, 65536):
            seen += chunk
    except OSError:  # the terminal's other end is closed: all is read
        pass
    os.close(leader)
    check(completed.returncode == 0 and b"\x1b[Kencrypt-batch: 0/1 files, 0.0 MB of 36.0 MB" in seen, repr(seen[:300]))


@scenario
def the_completion_offers_every_option_of_the_help():
    helped = run_batch(["--help"], scratch_directory()).stdout.decode()
    options = set(re.findall(r"^\s+(?:(-\w), )?(--[a-z0-9-]+)", helped, re.MULTILINE))
    named = {name for pair in options for name in pair if name}
    offered = subprocess.run(["bash", "-c", 'source "$0"; COMP_WORDS=(encrypt-batch -); COMP_CWORD=1; _encrypt_batch; '
                              'printf "%s\\n" "${COMPREPLY[@]}"', COMPLETION],
                             capture_output=True, timeout=limit_s(), check=True).stdout.decode().split()
    check(len(named) > 20 and named <= set(offered), "not offered: %s" % sorted(named - set(offered)))


if __name__ == "__main__":
    run_scenarios()
