"""Valgrind's memcheck as the launcher of the program under test, for the
scenarios marked to run under it (`path/to/encrypt --valgrind`): every
process a scenario starts, and every program those start in turn (the
command interpreter), runs under valgrind and writes a report of its own;
after the scenario each report must show no memory error and no definite
leak, and there must be one for every process started."""

import collections
import glob
import os
import re
import shutil
import tempfile

from harness import check, fail


class Valgrind:
    def __init__(self):
        self.valgrind = shutil.which("valgrind")
        if self.valgrind is None:
            fail("valgrind is not installed (scripts/install_packages.sh installs it)")
        self.logs = tempfile.mkdtemp(prefix="encrypt-valgrind-")  # each report removed once read
        self.started = []  # the programs started since the last check, by name

    def command(self, program, arguments):
        """The command line that runs `program` with `arguments` under valgrind."""
        self.started.append(os.path.basename(program))
        return [self.valgrind, "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
                "--trace-children=yes", "--log-file=%s/%%p.log" % self.logs, program] + list(arguments)

    def check_reports(self, what, children=()):
        """Every report since the last check is clean, and there is one for each program
        started and each of `children` (programs those started); the reports are then
        removed. Returns how many there were."""
        programs = []
        for report in sorted(glob.glob(os.path.join(self.logs, "*.log"))):
            with open(report, errors="replace") as log:
                text = log.read()
            os.remove(report)
            # The program's path, as valgrind writes it: a blank in it escaped with a backslash.
            command = re.search(r"Command: ((?:\\.|[^\s\\])+)", text)
            check(command is not None, "%s: %s names no command:\n%s" % (what, report, text[-2000:]))
            programs.append(os.path.basename(re.sub(r"\\(.)", r"\1", command.group(1))))
            summary = re.search(r"ERROR SUMMARY: (\d+) errors", text)
            check(summary is not None, "%s: %s has no error summary:\n%s" % (what, report, text[-2000:]))
            check(summary.group(1) == "0", "%s: memory errors or definite leaks:\n%s" % (what, text))
        expected = collections.Counter(self.started + list(children))
        self.started = []
        check(collections.Counter(programs) == expected,
              "%s: the reports are of %s, expected %s" % (what, sorted(programs), sorted(expected.elements())))
        return len(programs)

    def discard_reports(self):
        """Forgets the programs started since the last check, and removes their reports."""
        for report in glob.glob(os.path.join(self.logs, "*.log")):
            os.remove(report)
        self.started = []

    def close(self):
        shutil.rmtree(self.logs, ignore_errors=True)
