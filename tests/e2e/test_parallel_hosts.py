"""The README's drawer spread over several hosts with GNU parallel, run here
on this machine alone (-S :): each file decrypted by its own encrypt-batch,
the results back beside the files, the reasons of the failed ones gathered
on standard error, and parallel's exit status the number of files that
failed, as its job log counts them."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import base_environment, binary_from_arguments, check, fail, limit_s  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch_directory = os.path.dirname(binary)
TEXTS = {"A": b"Dear Anna,\r\nthe meeting is on Monday at ten.\r\n",
         "B": b"Shopping list\r\nbread, milk and three apples\r\n"}
# The password after a name with a three-letter extension: key sum 27, the
# largest such a name can have.
PASSWORD = "999"
# '!' (33) less the shift of any key sum at position 3 and on is no longer
# above the blank: no key sum decrypts it.
UNREADABLE = b"!" * 1200 + b"\r\n"


@scenario
def a_drawer_over_hosts_gathers_results_reasons_and_statuses():
    parallel = shutil.which("parallel")
    if parallel is None:
        fail("GNU parallel is missing: apt-get install parallel")
    directory = scratch_directory({name + ".TXT": text for name, text in TEXTS.items()})
    with open(os.path.join(directory, "password"), "w") as password:
        password.write(PASSWORD + "\n")
    environment = base_environment(PATH=batch_directory + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                                   HOME=directory)
    subprocess.run(["encrypt-batch", "-q", "-e", "--password-file", "password", "A.TXT", "B.TXT"], cwd=directory,
                   env=environment, check=True, timeout=limit_s())
    for name in TEXTS:
        os.remove(os.path.join(directory, name + ".TXT"))
    with open(os.path.join(directory, "BAD.ZEC"), "wb") as bad:
        bad.write(UNREADABLE)
    files = ["A.ZEC", "B.ZEC", "BAD.ZEC", "NONE.ZEC"]  # NONE.ZEC is not there

    # As the README has it, with this machine as the one host.
    completed = subprocess.run([parallel, "-S", ":", "--transferfile", "{}", "--return", "{.}.ZDC", "--cleanup",
                                "--joblog", "jobs.log", "encrypt-batch", "-q", "-d", "--find-key", "{}", ":::", *files],
                               cwd=directory, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=limit_s(10))
    reasons = completed.stderr.decode(errors="replace")
    with open(os.path.join(directory, "jobs.log")) as log:
        rows = [line.rstrip("\n").split("\t") for line in log][1:]
    statuses = {row[8].split()[-1]: int(row[6]) for row in rows}
    check(sorted(statuses) == sorted(files), "the job log lists %s" % sorted(statuses))
    failed = sorted(name for name, status in statuses.items() if status != 0)
    # No key sum decrypts BAD.ZEC, and NONE.ZEC is not there.
    check(failed == ["BAD.ZEC", "NONE.ZEC"], "failed: %s\n%s" % (failed, reasons))
    check(completed.returncode == len(failed), "parallel ended with %d for %d failed files"
          % (completed.returncode, len(failed)))
    for name, text in TEXTS.items():
        with open(os.path.join(directory, name + ".ZDC"), "rb") as result:
            check(result.read() == text, "%s.ZDC is not %s.TXT" % (name, name))
        check(os.path.exists(os.path.join(directory, name + ".ZEC")), "the cleanup took %s.ZEC" % name)
    check(("BAD.ZEC" in failed) != os.path.exists(os.path.join(directory, "BAD.ZDC")), "BAD.ZDC against its status")
    for name in failed:
        check(any(line.startswith("encrypt-batch: %s: " % name) for line in reasons.splitlines()),
              "no reason for %s among:\n%s" % (name, reasons))


run_scenarios()
