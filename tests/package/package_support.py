"""What the package tests share: dpkg's view of the package, dpkg runs that
a stop request never cuts in half, the purge, and lintian's verdict."""

import os
import re
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from harness import check, fail  # noqa: E402

DPKG_LIMIT_SECONDS = 120
# What both packages install.
EXPECTED_FILES = {"/usr/bin/encrypt", "/usr/bin/encrypt-command", "/usr/bin/encrypt-batch",
                  "/usr/share/man/man1/encrypt.1.gz", "/usr/share/man/man1/encrypt-command.1.gz",
                  "/usr/share/man/man1/encrypt-batch.1.gz",
                  "/usr/share/doc/encrypt/copyright", "/usr/share/doc/encrypt/changelog.gz",
                  "/usr/share/bash-completion/completions/encrypt-batch"}


def output_of(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, timeout=DPKG_LIMIT_SECONDS).stdout.decode()


def package_status():
    """dpkg's status of the package: "" when dpkg has never heard of it."""
    return subprocess.run(["dpkg-query", "-W", "-f=${Status}", "encrypt"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=DPKG_LIMIT_SECONDS).stdout.decode()


def installed():
    return package_status().endswith(" installed")


def known():
    """Installed, half installed or with files left: anything to purge."""
    return package_status() not in ("", "unknown ok not-installed")


# A stop request (SIGTERM, SIGHUP, Ctrl+C) ends the test, but never in the
# middle of a dpkg run: killing dpkg there would leave the package half
# installed. It is taken when that run has ended.
stop_request = {"signal": None, "in_dpkg": False}


def on_stop(signal_number, frame):
    if stop_request["in_dpkg"]:
        stop_request["signal"] = signal_number
    else:
        raise SystemExit("stopped by signal %d" % signal_number)


def dpkg(*arguments):
    stop_request["in_dpkg"] = True
    try:
        subprocess.run(["dpkg", *arguments], check=True, stdout=subprocess.DEVNULL, timeout=DPKG_LIMIT_SECONDS)
    finally:
        stop_request["in_dpkg"] = False
        if stop_request["signal"] is not None:
            raise SystemExit("stopped by signal %d" % stop_request["signal"])


def purge():
    if known():
        stop_request["signal"] = None
        dpkg("--purge", "encrypt")


def check_lintian(package, test):
    """Every check lintian has, pedantic ones included, on a package or a
    .changes file; an error or a warning fails, what is only information is
    shown, each line begun by `test`."""
    if shutil.which("lintian") is None:
        fail("lintian is missing: apt-get install lintian")
    completed = subprocess.run(["lintian", "-EvIL", "+pedantic", package], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=DPKG_LIMIT_SECONDS)
    tags = [line for line in completed.stdout.decode().splitlines()
            if re.match(r"[A-Z]: ", line) and not line.startswith("N: ")]
    check(not [tag for tag in tags if tag[0] in "EW"], "lintian:\n%s" % "\n".join(tags))
    # Without an error tag, a failure is lintian's own (root is only warned).
    check(completed.returncode == 0, "lintian could not check the package: %s" % completed.stderr.decode())
    for tag in tags:
        print("%s: lintian %s" % (test, tag))


def on_this_system(test, what, body):
    """Runs `body`, which installs the package on this machine, as root only
    and never over an encrypt already on it (each said as a skip of `what`),
    with the stop requests held off dpkg; the package is purged on every way
    out."""
    if os.geteuid() != 0:
        print("%s: %s needs root; skipped" % (test, what))
        return
    if known():
        print("%s: encrypt is already on this system; %s skipped, so that the installed one is left as it is"
              % (test, what))
        return
    for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signal_number, on_stop)
    try:
        body()
    finally:
        purge()
