"""encrypt-batch's pool where a process has few descriptors: with
`ulimit -n 16` and eight jobs, the jobs that cannot have one give their
files back and the batch goes on with fewer, so every file one job would
do is done."""

import os
import resource
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import base_environment, binary_from_arguments, check, limit_s, skip_all  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
FILES = 20


def shifted(text, key_sum):
    """The text encrypted as the cipher does for positions 1 and 2 (a shift of the key sum alone)."""
    return bytes(code + key_sum if code > 32 else code for code in text)


def few_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16))


@scenario
def a_shortage_of_descriptors_runs_fewer_jobs():
    with open(batch, "rb") as program:
        if b"__asan_init" in program.read():
            # Their checks of a pointer need a pipe of their own, which the shortage takes away.
            skip_all("the sanitizers report false errors where no descriptor is left")
    names = ["F%02d.ZEC" % index for index in range(FILES)]
    # Every other result is there already: --force replaces it, through the pending file's longer path.
    files = {name: shifted(b"ab", 8) + b"\r\n" for name in names}
    files.update({name[:-3] + "ZDC": b"earlier" for name in names[::2]})
    directory = scratch_directory(files)
    for jobs in ("8", "1"):
        completed = subprocess.run([batch, "-d", "-k", "8", "-j", jobs, "--force", *names], cwd=directory,
                                   stdin=subprocess.DEVNULL, capture_output=True, env=base_environment(),
                                   preexec_fn=few_descriptors, timeout=limit_s())
        check(completed.returncode == 0, "-j %s: exit status %d: %r" % (jobs, completed.returncode, completed.stderr))
        for name in names:
            with open(os.path.join(directory, name[:-3] + "ZDC"), "rb") as result:
                check(result.read() == b"ab\r\n", "-j %s: %s not decrypted" % (jobs, name))
        check(sorted(os.listdir(directory)) == sorted(names + [name[:-3] + "ZDC" for name in names]),
              "-j %s: left %s" % (jobs, sorted(os.listdir(directory))))
    shutil.rmtree(directory)


if __name__ == "__main__":
    run_scenarios()
