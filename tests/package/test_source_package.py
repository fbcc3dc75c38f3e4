"""The Debian source package as scripts/source_package.sh built it: its
.changes file (the source, the binary package and its debugging symbols)
passes lintian with no error and no warning, the binary package holds the
same files as the one scripts/package.sh makes (and the source package's
changelog), and, as root, autopkgtest runs debian/tests on it installed on
this machine (-- null). The package is purged afterwards, on every way out.

Run as: python3 test_source_package.py path/to/encrypt_VERSION_ARCH.changes"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_support import (EXPECTED_FILES, check, check_lintian, fail, on_this_system, output_of,  # noqa: E402
                             stop_request)

# The test beds' own steps (apt, the three tests) take some 20 seconds.
AUTOPKGTEST_LIMIT_SECONDS = 600


def debs_in(changes):
    """The binary packages the .changes file's Files field lists."""
    names, listed = [], False
    with open(changes) as fields:
        for line in fields:
            if not line.startswith(" "):
                listed = line.startswith("Files:")
            elif listed and line.rstrip().endswith(".deb"):
                names.append(line.split()[-1])
    return names


def binary_package(changes):
    directory = os.path.dirname(changes)
    files = debs_in(changes)
    packages = [name for name in files if name.startswith("encrypt_")]
    check(len(packages) == 1, "the .changes lists %s" % files)
    return os.path.join(directory, packages[0])


def check_contents(package):
    contents = output_of("dpkg-deb", "-c", package).splitlines()
    files = {line.split()[-1].lstrip(".") for line in contents if not line.startswith("d")}
    expected = EXPECTED_FILES | {"/usr/share/doc/encrypt/changelog.Debian.gz",
                                 "/usr/share/lintian/overrides/encrypt"}
    check(files == expected, "the package holds %s" % sorted(files))


def run_autopkgtest(changes):
    if shutil.which("autopkgtest") is None:
        fail("autopkgtest is missing: apt-get install autopkgtest")
    stop_request["in_dpkg"] = True  # it installs the package: not cut in the middle
    try:
        completed = subprocess.run(["autopkgtest", changes, "--", "null"], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=AUTOPKGTEST_LIMIT_SECONDS)
    finally:
        stop_request["in_dpkg"] = False
    output = completed.stdout.decode(errors="replace")
    summary = output[output.rfind("@@@@ summary"):] if "@@@@ summary" in output else output[-2000:]
    check(completed.returncode == 0, "autopkgtest failed (%d):\n%s" % (completed.returncode, summary))
    print("test_source_package: autopkgtest" + summary.split("summary", 1)[-1].split("autopkgtest [", 1)[0].rstrip())
    if stop_request["signal"] is not None:
        raise SystemExit("stopped by signal %d" % stop_request["signal"])


def main():
    if len(sys.argv) != 2:
        fail("usage: %s path/to/encrypt_VERSION_ARCH.changes" % sys.argv[0])
    changes = os.path.abspath(sys.argv[1])
    check_contents(binary_package(changes))
    check_lintian(changes, "test_source_package")
    on_this_system("test_source_package", "autopkgtest", lambda: run_autopkgtest(changes))


main()
