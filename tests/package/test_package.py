"""The Debian package: its name, contents and dependencies, and lintian's
verdict (no error, no warning); then, as root,
it installs with dpkg -i, the installed program runs from any directory
without a terminal (also copied alone, finding its interpreter in /usr/bin),
and it removes leaving none of its files behind.

Run as: python3 test_package.py path/to/encrypt_VERSION_ARCH.deb
The package is never left installed: it is purged on every way out of the
test, a failure or SIGTERM included."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, fail  # noqa: E402
from screen_texts import CLOSING as CLOSING_TEXT, COPIED as COPIED_TEXT, line  # noqa: E402
from package_support import (DPKG_LIMIT_SECONDS, EXPECTED_FILES, check_lintian, dpkg, installed,  # noqa: E402
                             known, on_this_system, output_of, package_status)

CLOSING = line(CLOSING_TEXT)
COPIED = line(COPIED_TEXT)
# A closing message or a short decryption without a terminal takes well
# under a second; a failure would end in the trap's five seconds.
RUN_LIMIT_SECONDS = 5.0 + max(2.0, 5.0 / 2)
# Libraries the binaries link, as dpkg-shlibdeps names them on Debian, and
# the sound library, which the program loads once a tone finds a device.
EXPECTED_DEPENDS = ("libasound2", "libtinfo", "libc6", "libstdc++6")


def run_program(program, arguments, directory, answer, path_variable):
    """The program with no terminal, `answer` as its standard input."""
    completed = subprocess.run([program, *arguments], input=answer, stdout=subprocess.PIPE, cwd=directory,
                               env={"PATH": path_variable, "TERM": "xterm", "LC_ALL": "C.UTF-8"},
                               start_new_session=True, timeout=RUN_LIMIT_SECONDS)
    check(completed.returncode == 0, "%s %s: exit code %d" % (program, arguments, completed.returncode))
    return completed.stdout


def check_archive(package):
    name = os.path.basename(package)
    version = output_of("dpkg-deb", "-f", package, "Version").strip()
    architecture = output_of("dpkg", "--print-architecture").strip()
    check(name == "encrypt_%s_%s.deb" % (version, architecture), "package file named %s" % name)
    contents = output_of("dpkg-deb", "-c", package).splitlines()
    files = {line.split()[-1].lstrip(".") for line in contents if not line.startswith("d")}
    check(files == EXPECTED_FILES, "the package holds %s" % sorted(files))
    depends = output_of("dpkg-deb", "-f", package, "Depends")
    for library in EXPECTED_DEPENDS:
        check(re.search(r"(^|, )%s" % re.escape(library), depends), "Depends lacks %s: %s" % (library, depends))
    extracted = tempfile.mkdtemp(prefix="encrypt-package-")
    try:
        subprocess.run(["dpkg-deb", "-x", package, extracted], check=True, timeout=DPKG_LIMIT_SECONDS)
        for page in ("encrypt.1", "encrypt-command.1", "encrypt-batch.1"):
            with gzip.open(os.path.join(extracted, "usr/share/man/man1", page + ".gz")) as packed, \
                    open(os.path.join(TOP, "doc", page), "rb") as source:
                check(packed.read() == source.read(), "the packed %s differs from doc/%s" % (page, page))
        changelog = os.path.join(extracted, "usr/share/doc/encrypt/changelog.gz")
        latest = output_of("dpkg-parsechangelog", "-l", changelog, "-S", "Version").strip()
        check(latest == version, "the changelog's latest entry is %s, the package %s" % (latest, version))
    finally:
        shutil.rmtree(extracted)
    return version


def check_installed_program(version):
    check(installed(), "dpkg -i did not leave the package installed")
    check("Version: %s\n" % version in output_of("dpkg", "-s", "encrypt"), "dpkg -s shows another version")
    scratch = tempfile.mkdtemp(prefix="encrypt-package-")
    try:
        # By name, from a directory of its own, as a user starts it.
        check(shutil.which("encrypt", path="/usr/bin:/bin") == "/usr/bin/encrypt", "encrypt is not on the PATH")
        output = run_program("encrypt", ["X"], scratch, b"", "/usr/bin:/bin")
        check(output == CLOSING, "/usr/bin/encrypt X wrote %r" % output)
        # Copied alone, with no PATH to search: the interpreter comes from
        # the prefix the package was built for.
        shutil.copy2("/usr/bin/encrypt", scratch)
        with open(os.path.join(scratch, "NOTES.TXT"), "wb") as text:
            text.write(b"a line\r\n")
        run_program("/usr/bin/encrypt", ["E", "NOTES.TXT", "27"], scratch, b"", "/nonexistent")
        os.remove(os.path.join(scratch, "NOTES.TXT"))
        output = run_program(os.path.join(scratch, "encrypt"), ["C", "NOTES.ZEC", "27"], scratch, b"\r",
                             "/nonexistent")
        check(COPIED in output, "the copy alone found no interpreter: %r" % output[-200:])
        with open(os.path.join(scratch, "NOTES.TXT"), "rb") as text:
            check(text.read() == b"a line\r\n", "NOTES.TXT differs after the round trip")
    finally:
        shutil.rmtree(scratch)


def install_run_and_remove(package, version):
    dpkg("-i", package)
    listed = set(output_of("dpkg", "-L", "encrypt").splitlines())
    check(EXPECTED_FILES <= listed, "dpkg -L lists %s" % sorted(listed))
    check_installed_program(version)
    dpkg("-r", "encrypt")
    left = sorted(path for path in listed if os.path.lexists(path) and not os.path.isdir(path))
    check(not left, "files left after removal: %s" % left)
    check(not known(), "dpkg still keeps the package after its removal: %r" % package_status())


def main():
    if len(sys.argv) != 2:
        fail("usage: %s path/to/encrypt_VERSION_ARCH.deb" % sys.argv[0])
    package = os.path.abspath(sys.argv[1])
    version = check_archive(package)
    check_lintian(package, "test_package")
    on_this_system("test_package", "the install and removal", lambda: install_run_and_remove(package, version))


main()
