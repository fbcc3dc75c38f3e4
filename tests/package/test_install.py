"""`cmake --install BUILD --prefix DIR`, as the README's install for one
user: every file lands under DIR and is listed in install_manifest.txt, the
installed `encrypt --help` names the man page where it was installed (found
from the program's own file, also through a link to it), and removing the
listed files with the README's command leaves nothing of the install. The
prefix holds a blank, as a user's home may.

Run as: python3 test_install.py path/to/build
The build directory's own install_manifest.txt (a user's last install) is
put back as it was."""

import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from harness import check, fail  # noqa: E402

INSTALLED = {"bin/encrypt", "bin/encrypt-command", "bin/encrypt-batch", "share/man/man1/encrypt.1.gz",
             "share/man/man1/encrypt-command.1.gz", "share/man/man1/encrypt-batch.1.gz",
             "share/doc/encrypt/copyright", "share/doc/encrypt/changelog.gz",
             "share/bash-completion/completions/encrypt-batch"}
LIMIT_SECONDS = 60


def last_help_line(program):
    completed = subprocess.run([program, "--help"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               timeout=LIMIT_SECONDS, check=True)
    return completed.stdout.decode().splitlines()[-1]


def install_and_check(build, prefix):
    completed = subprocess.run(["cmake", "--install", build, "--prefix", prefix], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=LIMIT_SECONDS)
    check(completed.returncode == 0, "cmake --install failed:\n%s" % completed.stdout.decode())
    with open(os.path.join(build, "install_manifest.txt")) as manifest:
        listed = manifest.read().splitlines()  # one path a line; a path may hold a blank
    check({os.path.relpath(path, prefix) for path in listed} == INSTALLED, "the manifest lists %s" % listed)
    page = os.path.join(prefix, "share/man/man1/encrypt.1.gz")
    expected = "The manual: man encrypt (%s)." % page
    line = last_help_line(os.path.join(prefix, "bin/encrypt"))
    check(line == expected, "the installed encrypt --help ends %r, not %r" % (line, expected))
    # A link in a directory of its own, as ~/bin/encrypt -> the install.
    os.mkdir(os.path.join(prefix, "links"))
    os.symlink(os.path.join(prefix, "bin/encrypt"), os.path.join(prefix, "links/encrypt"))
    line = last_help_line(os.path.join(prefix, "links/encrypt"))
    check(line == expected, "through a link, encrypt --help ends %r" % line)
    os.remove(os.path.join(prefix, "links/encrypt"))
    # The README's uninstall: one path a line, a blank kept inside it.
    with open(os.path.join(build, "install_manifest.txt")) as manifest:
        completed = subprocess.run(["xargs", "-d", "\n", "rm", "--"], stdin=manifest, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=LIMIT_SECONDS)
    check(completed.returncode == 0, "the README's uninstall failed:\n%s" % completed.stdout.decode())
    left = [os.path.join(root, name) for root, _, names in os.walk(prefix) for name in names]
    check(not left, "files left after removing the listed ones: %s" % left)


def main():
    if len(sys.argv) != 2:
        fail("usage: %s path/to/build" % sys.argv[0])
    build = os.path.abspath(sys.argv[1])
    manifest = os.path.join(build, "install_manifest.txt")
    saved = None
    if os.path.exists(manifest):
        with open(manifest, "rb") as earlier:
            saved = earlier.read()
    prefix = os.path.realpath(tempfile.mkdtemp(prefix="encrypt install "))
    try:
        install_and_check(build, prefix)
    finally:
        shutil.rmtree(prefix)
        if saved is None:
            if os.path.exists(manifest):
                os.remove(manifest)
        else:
            with open(manifest, "wb") as earlier:
                earlier.write(saved)


main()
