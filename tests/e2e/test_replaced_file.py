"""A completed run over an earlier output file on the real file system: the
replaced file keeps the earlier file's owner, group, permission bits, access
ACL, user.* attributes and links; set-id bits never stay on a file written
by someone who may not set them; whether the run can complete is decided at
the open. The pending file is never more open than the earlier file, and
nothing named is left of it when the run is killed; where the file system
has no unnamed files, a later run removes the pending files that killed
runs left. Every run is redirected, without a terminal; the runs are started
together. The cases for a second user run as root only and say so when
skipped."""

import atexit
import collections
import fcntl
import grp
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, OtherUser, base_environment, binary_from_arguments, check,  # noqa: E402
                     file_bytes, finish_without_terminal, hidden_entries, limit_s, run_lines_s, skip,
                     start_without_terminal)
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import ENCRYPTED, TRAP_START  # noqa: E402

binary = binary_from_arguments()
refused_file_calls = os.path.join(os.path.dirname(binary), "refused_file_calls")
IS_ROOT = os.geteuid() == 0
NOBODY = pwd.getpwnam("nobody").pw_uid
NOGROUP = grp.getgrnam("nogroup").gr_gid
ME = (os.geteuid(), os.getegid())
other_user = OtherUser(binary)  # "nobody", the runner of the cases that root's rights would hide

ENCRYPT = ["E", "A.TXT", "1"]
LINE = b"a line of the file that replaces the earlier one\r\n"
EARLIER = b"EARLIER OUTPUT, KEEP ME\r\n" * 40
TRAP = TRAP_START.encode()
DONE = ENCRYPTED.encode()
ROWS_BEFORE_ACTING = 50  # progress rows shown before a test acts on a long run
LONG_LINES = 3000

# The runs, started together before the scenarios, by the scenario that
# checks them: (what, process, directory, duration in seconds, check after the end).
runs = collections.defaultdict(list)
undo = []  # commands that put a prepared directory back
fixtures = []  # directories to remove at the exit


def remove_fixtures():
    for command in undo:
        subprocess.run(command)
    for directory in fixtures:
        if os.path.isdir(directory):
            os.chmod(directory, 0o755)
        shutil.rmtree(directory, ignore_errors=True)


atexit.register(remove_fixtures)


def run_s(lines, trap):
    """The duration of a run over `lines` lines; `trap`: allowing for the error trap's wait."""
    return run_lines_s(lines) + (TRAP_WAIT_S if trap else 0.0)


def start(directory, runner="me", refuse_unnamed=False):
    """Starts `encrypt E A.TXT 1` in `directory` as `runner` ("me" or "nobody")."""
    program, arguments, options = binary, list(ENCRYPT), {}
    if runner == "nobody":
        program, options = other_user.program(), other_user.popen_options()
    if refuse_unnamed:
        program, arguments = refused_file_calls, ["--unnamed", program] + arguments
    return start_without_terminal(program, arguments, directory, **options)


def fixture(directory_mode=0o755, files=None, owners=None, modes=None, runner="me"):
    """A start directory for a run as `runner`, holding `files`, with their owners and modes."""
    directory = other_user.directory() if runner == "nobody" else tempfile.mkdtemp(prefix="encrypt-e2e-")
    for name, data in (files or {}).items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
    for name, (uid, gid) in (owners or {}).items():
        os.chown(os.path.join(directory, name), uid, gid)
    for name, mode in (modes or {}).items():  # after the owner: a change of owner drops set-id bits
        os.chmod(os.path.join(directory, name), mode)
    os.chmod(directory, directory_mode)
    fixtures.append(directory)
    return directory


def path(directory, name):
    return os.path.join(directory, name)


def attributes(file_path):
    """Every extended attribute but those of the security modules, the ACL among them."""
    return {name: os.getxattr(file_path, name) for name in os.listxattr(file_path) if not name.startswith("security.")}


def finish(what, process, directory, duration_s):
    code, output = finish_without_terminal(process, directory, duration_s)
    check(code == 0, "%s: exit code %d" % (what, code))
    return output


def wait_for_rows(directory, rows):
    deadline = time.monotonic() + limit_s(run_lines_s(rows))
    while file_bytes(directory, "out.txt").count(b"Writing") < rows:
        check(time.monotonic() < deadline, "no %d progress rows in time" % rows)
        time.sleep(0.005)


def dead_process():
    process = subprocess.Popen(["true"])
    process.wait()
    return process.pid


def acl_support():
    """Why ACLs cannot be tested here, or None."""
    if not shutil.which("setfacl"):
        return "setfacl is missing (apt-get install acl)"
    probe = fixture(files={"PROBE": b""})
    try:
        result = subprocess.run(["setfacl", "-m", "u:nobody:---", path(probe, "PROBE")], capture_output=True)
        return None if result.returncode == 0 else "the file system has no ACLs: " + result.stderr.decode().strip()
    finally:
        shutil.rmtree(probe)


# The bytes a completed run writes.
reference_directory = fixture(files={"A.TXT": LINE * 20})
finish("the reference run", start(reference_directory), reference_directory, run_s(20, False))
REFERENCE = file_bytes(reference_directory, "A.ZEC")

# Owner, group, mode and links. expected: the owner, group and mode of A.ZEC
# afterwards (None: as before); linked: A.ZEC has a second name, LINK.ZEC.
# prepare: commands run on the directory before the run and at the exit.
Keeping = collections.namedtuple("Keeping", "what runner directory_mode owner mode linked input expected prepare",
                                 defaults=[None])
keeping_cases = [
    Keeping("root over another user's set-id file", "me", 0o755, (NOBODY, NOGROUP), 0o6755, False, LINE * 20, None),
    Keeping("a user over a file it may write but does not own", "nobody", 0o777, (0, 0), 0o666, False,
            LINE * 20, None),
    Keeping("the owner, outside the file's group", "nobody", 0o777, (NOBODY, 0), 0o640, False, LINE * 20, None),
    Keeping("the owner's own set-user-id file", "nobody", 0o777, (NOBODY, NOGROUP), 0o4755, False, LINE * 20, None),
    # Set-id bits do not outlive a write by someone who may not set them.
    Keeping("a user over another's set-id file it may write", "nobody", 0o777, (0, 0), 0o6777, False, LINE * 20,
            (0, 0, 0o777)),
    Keeping("a sticky directory, a user with write permission", "nobody", 0o1777, (0, 0), 0o666, False,
            LINE * 20, None),
    Keeping("an append-only directory", "me", 0o755, ME, 0o644, False, LINE * 20, None,
            (["chattr", "+a"], ["chattr", "-a"])),
    Keeping("a file with a second link", "me", 0o755, ME, 0o640, True, LINE * 20, None),
    Keeping("a file with a second link, a run that fails", "me", 0o755, ME, 0o640, True, b"", None),
]

# The access ACL and user.* attributes: setfacl arguments and attributes set on A.ZEC.
Carrying = collections.namedtuple("Carrying", "what mode acl xattrs default_acl linked")
carrying_cases = [
    Carrying("an entry that shuts a user out", 0o644, "u:nobody:---", {}, None, False),
    Carrying("an entry that gives a user write, the mask as group bits", 0o644, "u:nobody:rw-,m::rw-", {}, None,
             False),
    Carrying("user attributes", 0o640, None, {"user.origin": b"old machine", "user.empty": b""}, None, False),
    Carrying("no ACL, in a directory whose default ACL lets a user in", 0o600, None, {}, "u:nobody:rw-", False),
    Carrying("an ACL and attributes on a file with a second link", 0o640, "u:nobody:r--",
             {"user.origin": b"old machine"}, None, True),
]



def keeping_run(case):
    if case.runner == "nobody" and other_user.why_not:
        return skip(case.what, other_user.why_not)
    if case.owner[0] != ME[0] and not IS_ROOT:
        return skip(case.what, "needs root to give a file to another user")
    directory = fixture(case.directory_mode, {"A.TXT": case.input, "A.ZEC": EARLIER}, {"A.ZEC": case.owner},
                        {"A.ZEC": case.mode}, case.runner)
    if case.linked:
        os.link(path(directory, "A.ZEC"), path(directory, "LINK.ZEC"))
    if case.prepare:
        do, undo_command = case.prepare
        done = subprocess.run(do + [directory], capture_output=True)
        if done.returncode != 0:
            return skip(case.what, done.stderr.decode().strip() or "%s refused" % " ".join(do))
        undo.append(undo_command + [directory])
    before = os.stat(path(directory, "A.ZEC"))
    completes = bool(case.input)
    process = start(directory, case.runner)

    def after(output):
        now = os.stat(path(directory, "A.ZEC"))
        expected = case.expected or (before.st_uid, before.st_gid, stat.S_IMODE(before.st_mode))
        got = (now.st_uid, now.st_gid, stat.S_IMODE(now.st_mode))
        check(got == expected, "%s: owner, group and mode %s, expected %s" % (case.what, got, expected))
        check((TRAP in output) != completes and (DONE in output) == completes,
              "%s: the run %s" % (case.what, "failed" if completes else "did not fail"))
        check(file_bytes(directory, "A.ZEC") == (REFERENCE if completes else EARLIER),
              "%s: A.ZEC holds %r" % (case.what, file_bytes(directory, "A.ZEC")[:60]))
        if case.linked:
            check(now.st_ino == before.st_ino and now.st_nlink == 2, "%s: the link was broken" % case.what)
            check(file_bytes(directory, "LINK.ZEC") == file_bytes(directory, "A.ZEC"), "%s: the second name differs" % case.what)
        left = sorted(os.listdir(directory))
        expected_names = sorted(["A.TXT", "A.ZEC", "out.txt"] + (["LINK.ZEC"] if case.linked else []))
        check(left == expected_names, "%s: the directory holds %s" % (case.what, left))

    runs["keeping"].append((case.what, process, directory, run_s(20, True), after))  # a failure ends in the trap


def pending_files_of(process, directory):
    """The files the running program holds open in `directory` other than A.TXT and out.txt."""
    found = []
    for fd in os.listdir("/proc/%d/fd" % process.pid):
        link = "/proc/%d/fd/%s" % (process.pid, fd)
        try:
            target = os.readlink(link)
        except OSError:
            continue
        if os.path.dirname(target) == directory and os.path.basename(target) not in ("A.TXT", "A.ZEC", "out.txt"):
            found.append(link)
    return found


def carrying_run(case):
    directory = fixture(0o755, {"A.TXT": LINE * LONG_LINES, "A.ZEC": EARLIER}, modes={"A.ZEC": case.mode})
    if case.default_acl:
        subprocess.run(["setfacl", "-d", "-m", case.default_acl, directory], check=True)
    earlier = path(directory, "A.ZEC")
    if case.acl:
        subprocess.run(["setfacl", "-m", case.acl, earlier], check=True)
    for name, value in case.xattrs.items():
        os.setxattr(earlier, name, value)
    if IS_ROOT:
        # A file capability: version 2, CAP_NET_RAW permitted; never carried over.
        os.setxattr(earlier, "security.capability", b"\x01\x00\x00\x02" + (1 << 13).to_bytes(4, "little") + bytes(12))
    if case.linked:
        os.link(earlier, path(directory, "LINK.ZEC"))
    before_attributes = attributes(earlier)
    before = os.stat(earlier)
    process = start(directory)

    # While it is written, the pending file is no more open than the earlier file.
    wait_for_rows(directory, ROWS_BEFORE_ACTING)
    pending = pending_files_of(process, directory)
    while_written = (stat.S_IMODE(os.stat(pending[0]).st_mode), attributes(pending[0])) if len(pending) == 1 else None

    def after(output):
        if not case.linked:
            check(len(pending) == 1, "%s: the program held %d pending files" % (case.what, len(pending)))
            check(while_written == (stat.S_IMODE(before.st_mode), before_attributes),
                  "%s: the pending file had mode %o and %s" % ((case.what,) + while_written))
        check(DONE in output and TRAP not in output, "%s: the run did not complete" % case.what)
        now = os.stat(earlier)
        check(file_bytes(directory, "A.ZEC") != EARLIER, "%s: not replaced" % case.what)
        check(attributes(earlier) == before_attributes,
              "%s: attributes %s, expected %s" % (case.what, attributes(earlier), before_attributes))
        check(stat.S_IMODE(now.st_mode) == stat.S_IMODE(before.st_mode), "%s: mode %o" % (case.what, now.st_mode))
        check("security.capability" not in os.listxattr(earlier), "%s: a file capability was carried" % case.what)
        if case.linked:
            check(now.st_ino == before.st_ino, "%s: the link was broken" % case.what)

    runs["carrying"].append((case.what, process, directory, run_s(LONG_LINES, True), after))


for case in keeping_cases:
    keeping_run(case)
why_no_acl = acl_support()
for case in carrying_cases:
    if why_no_acl and (case.acl or case.default_acl):
        skip(case.what, why_no_acl)
    else:
        carrying_run(case)

# A directory whose entries the runner may not remove: the run fails at the
# open, before a line is read, and the earlier file stays.
if other_user.why_not is None:
    refused = fixture(0o555, {"A.TXT": LINE * 20, "A.ZEC": EARLIER}, modes={"A.ZEC": 0o666}, runner="nobody")
    refused_run = start(refused, "nobody")

    def refused_after(output):
        check(TRAP in output and b"Writing" not in output, "a directory nobody may change: not refused at the open")
        check(file_bytes(refused, "A.ZEC") == EARLIER and hidden_entries(refused) == [],
              "a directory nobody may change: the earlier file changed")

    runs["refused"].append(("a directory the runner may not change", refused_run, refused, run_s(0, True),
                            refused_after))
else:
    skip("a directory the runner may not change", other_user.why_not)

# Killed over an earlier file: nothing named is left, the earlier file stays.
killed = fixture(0o755, {"A.TXT": LINE * LONG_LINES, "A.ZEC": EARLIER})
killed_run = start(killed)

# Where the file system has no unnamed files, the pending file has a name: a
# killed run leaves it, and the next run in that directory removes it with
# every other stale pending file (one nobody holds a lock on, whatever
# process number and whatever entry name it shows), and nothing else.
can_refuse_unnamed = subprocess.run([refused_file_calls, "--unnamed", "/bin/true"], capture_output=True).returncode == 0
named = fixture(0o755, {"A.TXT": LINE * LONG_LINES, "A.ZEC": EARLIER, "PRECIOUS": b"keep"})
gone = dead_process()
planted_stale = {
    ".B.ZEC.%d-7" % gone: b"stale",
    ".B.ZEC.%d-2" % os.getpid(): b"a number that runs, no lock",
    ".longer_name_memo.zec.%d-1" % gone: b"a name the batch program writes",
}
held_decoy = ".B.ZEC.%d-1" % gone
decoys = {
    held_decoy: b"held by a process that runs",
    ".B.ZEC.%d-x" % gone: b"not the pattern",
    "B.ZEC.%d-1" % gone: b"no leading dot",
}
for name, data in {**planted_stale, **decoys}.items():
    with open(path(named, name), "wb") as out:
        out.write(data)
held_decoy_file = open(path(named, held_decoy), "rb")
fcntl.flock(held_decoy_file, fcntl.LOCK_EX)
os.symlink(path(named, "PRECIOUS"), path(named, ".C.ZEC.%d-1" % gone))
os.mkdir(path(named, ".D.ZEC.%d-1" % gone))
link_decoys = [".C.ZEC.%d-1" % gone, ".D.ZEC.%d-1" % gone]
killed_runs = [(killed, killed_run)]
if can_refuse_unnamed:
    named_run = start(named, refuse_unnamed=True)
    killed_runs.append((named, named_run))
for directory, process in killed_runs:
    wait_for_rows(directory, ROWS_BEFORE_ACTING)
    process.send_signal(signal.SIGKILL)
    process.wait(timeout=limit_s())

if not can_refuse_unnamed:
    skip("named pending files", "unnamed files cannot be refused on this machine")
else:
    left_by_kill = [name for name in hidden_entries(named) if re.fullmatch(r"\.A\.ZEC\.%d-\d+" % named_run.pid, name)]
    later = start(named)

    def named_after(output):
        check(len(left_by_kill) == 1, "killed, named: the pending files %s" % left_by_kill)
        check(DONE in output, "the run after a killed run did not complete")
        left = sorted(os.listdir(named))
        expected = sorted(["A.TXT", "A.ZEC", "out.txt", "PRECIOUS"] + list(decoys) + link_decoys)
        check(left == expected, "the run after a killed run left %s, expected %s" % (left, expected))
        check(file_bytes(named, "PRECIOUS") == b"keep", "the file a stale-looking link points to changed")

    runs["named"].append(("the run after a killed run", later, named, run_s(LONG_LINES, True), named_after))

# A run in another process-number namespace (a container sharing the
# directory) sees no process of the first run's number; the first run's
# named pending file is live all the same while that run holds it.
if not can_refuse_unnamed:
    skip("a second run in another PID namespace", "unnamed files cannot be refused on this machine")
elif not IS_ROOT or not shutil.which("unshare"):
    skip("a second run in another PID namespace", "needs root and unshare to make a PID namespace")
else:
    shared = fixture(0o755, {"A.TXT": LINE * LONG_LINES, "A.ZEC": EARLIER, "B.TXT": LINE})
    first = start(shared, refuse_unnamed=True)
    wait_for_rows(shared, ROWS_BEFORE_ACTING)
    held = hidden_entries(shared)
    second = subprocess.run(["unshare", "--pid", "--fork", binary] + ENCRYPT[:1] + ["B.TXT"] + ENCRYPT[2:],
                            cwd=shared, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=base_environment(),
                            start_new_session=True, timeout=limit_s(run_s(1, False)))
    left_by_second = hidden_entries(shared)

    def shared_after(output):
        check(len(held) == 1, "the first run's pending files: %s" % held)
        check(second.returncode == 0, "the run in another PID namespace: exit code %d" % second.returncode)
        check(left_by_second == held, "the run in another PID namespace left %s of %s" % (left_by_second, held))
        check(DONE in output and TRAP not in output, "the first of two runs did not complete")
        check(file_bytes(shared, "A.ZEC") != EARLIER and len(file_bytes(shared, "A.ZEC")) == len(LINE) * LONG_LINES,
              "the first of two runs: A.ZEC was not replaced")
        left = sorted(os.listdir(shared))
        check(left == ["A.TXT", "A.ZEC", "B.TXT", "B.ZEC", "out.txt"], "the first of two runs left %s" % left)

    runs["namespace"].append(("the first of two runs", first, shared, run_s(LONG_LINES, True), shared_after))

# A file system without locks (flock refused, as on a network file system
# without a lock service), with and without unnamed files: a run over an
# earlier file completes at its pace and leaves nothing beside it, in both
# programs. A named pending file that a killed run left there cannot be
# told from a live one: the next run leaves it and says so.
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
can_refuse_locks = subprocess.run([refused_file_calls, "--locks=ENOLCK", "/bin/true"],
                                  capture_output=True).returncode == 0
if not can_refuse_locks:
    skip("a file system without locks", "locks cannot be refused on this machine")
else:
    for lock_error in ("ENOLCK", "EOPNOTSUPP"):
        for refusals in (["--locks=" + lock_error], ["--locks=" + lock_error, "--unnamed"]):
            for program, arguments in ((binary, ENCRYPT), (batch, ["-e", "--force", "-k", "1", "A.TXT"])):
                what = "no locks (%s), %s" % (" ".join(refusals), os.path.basename(program))
                directory = fixture(0o755, {"A.TXT": LINE * 20, "A.ZEC": EARLIER})
                process = start_without_terminal(refused_file_calls, refusals + [program] + arguments, directory)

                def no_locks_after(output, what=what, directory=directory, program=program):
                    if program == binary:
                        check(DONE in output, "%s: the run did not complete" % what)
                    check(file_bytes(directory, "A.ZEC") == REFERENCE, "%s: A.ZEC was not replaced" % what)
                    left = sorted(os.listdir(directory))
                    check(left == ["A.TXT", "A.ZEC", "out.txt"], "%s: the directory holds %s" % (what, left))

                runs["no locks"].append((what, process, directory, run_s(20, False), no_locks_after))

    unlocked = fixture(0o755, {"A.TXT": LINE * LONG_LINES, "A.ZEC": EARLIER})
    refusing = ["--locks=ENOLCK", "--unnamed"]
    unlocked_run = start_without_terminal(refused_file_calls, refusing + [binary] + ENCRYPT, unlocked)
    wait_for_rows(unlocked, ROWS_BEFORE_ACTING)
    unlocked_run.send_signal(signal.SIGKILL)
    unlocked_run.wait(timeout=limit_s())
    left_unlocked = hidden_entries(unlocked)
    after_unlocked = start_without_terminal(refused_file_calls, refusing + [binary] + ENCRYPT, unlocked)

    def unlocked_after(output):
        check(len(left_unlocked) == 1, "killed without locks: the pending files %s" % left_unlocked)
        check(DONE in output, "the run after a killed run without locks did not complete")
        check(hidden_entries(unlocked) == left_unlocked,
              "the run after a killed run without locks left %s" % hidden_entries(unlocked))
        told = after_unlocked.error_output
        check(all(name.encode() in told for name in left_unlocked),
              "the run after a killed run without locks did not tell of %s: %r" % (left_unlocked, told))

    runs["no locks"].append(("the run after a killed run without locks", after_unlocked, unlocked,
                             run_s(LONG_LINES, False), unlocked_after))

# A legal name of 250 bytes: the program's own files beside it (the named
# pending file, the backup of a commit in place) fit beside it too.
LONG_STEM = "a_long_memo_" * 20 + "n" * 6
for refusals in ([], ["--unnamed"]):
    for linked in (False, True):
        what = "a 250-byte output name%s%s" % (", no unnamed files" if refusals else "",
                                               ", written in place" if linked else "")
        if refusals and not can_refuse_unnamed:
            skip(what, "unnamed files cannot be refused on this machine")
            continue
        directory = fixture(0o755, {LONG_STEM + ".txt": LINE * 20, LONG_STEM + ".zec": EARLIER})
        if linked:
            os.link(path(directory, LONG_STEM + ".zec"), path(directory, "LINK.ZEC"))
        program = [refused_file_calls] + refusals + [batch] if refusals else [batch]
        process = start_without_terminal(program[0], program[1:] + ["-e", "--force", "-k", "1", LONG_STEM + ".txt"],
                                         directory)

        def long_name_after(output, what=what, directory=directory, process=process, linked=linked):
            check(process.returncode == 0, "%s: %r" % (what, process.error_output))
            check(file_bytes(directory, LONG_STEM + ".zec") == REFERENCE, "%s: not replaced" % what)
            if linked:
                check(file_bytes(directory, "LINK.ZEC") == REFERENCE, "%s: the second name differs" % what)
            check(hidden_entries(directory) == [], "%s: left %s" % (what, hidden_entries(directory)))

        runs["long names"].append((what, process, directory, run_s(20, False), long_name_after))

# A directory made read-only during the run: the replacement fails at the
# end, the earlier file stays, and nothing named is left. Root ignores the
# directory's mode: then the run is made as nobody.
if IS_ROOT and other_user.why_not:
    skip("a directory made read-only during the run", other_user.why_not)
else:
    runner, owner = ("nobody", (NOBODY, NOGROUP)) if IS_ROOT else ("me", ME)
    read_only = fixture(0o777, {"A.TXT": LINE * LONG_LINES, "A.ZEC": EARLIER}, {"A.ZEC": owner}, runner=runner)
    read_only_run = start(read_only, runner)
    wait_for_rows(read_only, ROWS_BEFORE_ACTING)
    os.chmod(read_only, 0o555)

    def read_only_after(output):
        check(TRAP in output, "a directory made read-only: the run did not fail")
        check(file_bytes(read_only, "A.ZEC") == EARLIER, "a directory made read-only: the earlier file changed")
        check(hidden_entries(read_only) == [], "a directory made read-only: left %s" % hidden_entries(read_only))

    runs["read-only"].append(("a directory made read-only during the run", read_only_run, read_only,
                              run_s(LONG_LINES, True), read_only_after))


def finish_runs(group):
    for what, process, directory, duration_s, after in runs[group]:
        after(finish(what, process, directory, duration_s))


@scenario
def the_replaced_file_keeps_owner_group_mode_and_links_and_no_set_id_bit():
    finish_runs("keeping")


@scenario
def the_replaced_file_carries_the_acl_and_user_attributes():
    finish_runs("carrying")


@scenario
def a_directory_the_runner_may_not_change_fails_the_open():
    finish_runs("refused")


@scenario
def a_killed_run_leaves_nothing_named_and_the_earlier_file():
    check(sorted(os.listdir(killed)) == ["A.TXT", "A.ZEC", "out.txt"],
          "killed over an earlier file: the directory holds %s" % sorted(os.listdir(killed)))
    check(file_bytes(killed, "A.ZEC") == EARLIER, "killed over an earlier file: the earlier file changed")


@scenario
def the_next_run_removes_the_stale_named_pending_files_and_nothing_else():
    finish_runs("named")


@scenario
def a_run_in_another_pid_namespace_leaves_a_live_pending_file():
    finish_runs("namespace")


@scenario
def without_locks_a_run_completes_and_leaves_what_it_cannot_tell():
    finish_runs("no locks")


@scenario
def the_files_beside_a_250_byte_name_fit():
    finish_runs("long names")


@scenario
def a_directory_made_read_only_during_the_run_keeps_the_earlier_file():
    finish_runs("read-only")


run_scenarios()

