"""The commit that writes a new text into the earlier output file itself (here
because the earlier A.ZEC has a second name, LINK.ZEC), on small ext2 (no
fallocate) and ext4 file systems of their own: a disk too full for it, a
SIGKILL or a SIGTERM at a random moment of it, the file made append-only or
immutable during the run. A.ZEC is always the earlier text or the new one,
byte for byte, with its links, owner, mode and, when it is the earlier text,
its modification time; after a SIGKILL the next run in the directory puts
the earlier text back before anything else; no backup is left behind.
What a later run finds under a backup's name: files another user planted
there (a hard link, a renamed file of root's), a backup whose file was
replaced by a new one with the same inode number, are never used and are
told; a put-back on a full disk fails the run with that cause before the
file is read, and a stop request during a put-back ends the run in time,
the backup whole for the next run.

Needs root for the loop mounts (skipped with a message otherwise). The test
runs in a mount namespace of its own, and each image is removed once it is
mounted, so nothing stays mounted or on disk if the test itself is killed.
ENCRYPT_IN_PLACE_SEED replays the random moments."""

import atexit
import collections
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, binary_from_arguments, check, file_bytes, finish_without_terminal,  # noqa: E402
                     hidden_entries, limit_s, run_lines_s, skip, skip_all, start_without_terminal, stop_limit)
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import TRAP_START  # noqa: E402

binary = binary_from_arguments()


def skip_script(why):
    skip_all("the in-place commit on small file systems: " + why)


if os.geteuid() != 0:
    skip_script("needs root for loop mounts")
for tool in ("mkfs.ext2", "mkfs.ext4", "mount", "umount", "unshare", "chattr"):
    if not shutil.which(tool):
        skip_script("%s is missing (apt-get install e2fsprogs util-linux mount)" % tool)
if os.environ.get("ENCRYPT_IN_PLACE_NAMESPACE") != "1":
    # Mounts made in a private mount namespace go with its last process.
    sys.exit(subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv,
                            env=dict(os.environ, ENCRYPT_IN_PLACE_NAMESPACE="1")).returncode)

SEED = int(os.environ.get("ENCRYPT_IN_PLACE_SEED", random.randrange(1 << 30)))
print("ENCRYPT_IN_PLACE_SEED=%d" % SEED, file=sys.stderr)
chance = random.Random(SEED)

STOPS_IMAGE_BYTES = 48 << 20
FULL_IMAGE_BYTES = 16 << 20
LINE = b"in place " * 3333 + b"x\r\n"  # 30,000 bytes
LINES = 80  # 2.4 MB of new text, a run of 0.14 s
TRAP = TRAP_START.encode()
ENCRYPT = ["E", "A.TXT", "1"]
KILLS = 6  # of each stop, on each file system
A_DAY_AGO = time.time() - 86400

mount_points = []


def unmount_all():
    for point in reversed(mount_points):
        if subprocess.run(["umount", point], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", point], capture_output=True)
        os.rmdir(point)


atexit.register(unmount_all)


def mounted(kind, size_bytes):
    """A fresh file system of `kind`, mounted; its image is gone from disk already."""
    store = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    image = tempfile.mktemp(prefix="encrypt-e2e-", suffix=".img", dir=store)
    point = tempfile.mkdtemp(prefix="encrypt-e2e-%s-" % kind)
    try:
        with open(image, "wb") as out:
            out.truncate(size_bytes)
        # No blocks reserved for root, so that the test fills the disk exactly.
        subprocess.run(["mkfs." + kind, "-q", "-F", "-m", "0", image], check=True, capture_output=True)
        subprocess.run(["mount", "-o", "loop", image, point], check=True, capture_output=True)
        mount_points.append(point)
    except subprocess.CalledProcessError as error:
        os.rmdir(point)
        skip_script("cannot mount a %s image: %s" % (kind, error.stderr.decode().strip()))
    finally:
        if os.path.exists(image):
            os.remove(image)
    return point


def path(directory, name):
    return os.path.join(directory, name)


def backup_entries(directory):
    return [name for name in hidden_entries(directory) if ".earlier-" in name]


def fixture(root, earlier, lines=LINES, hole_bytes=0):
    """A directory of `root` with A.TXT, and A.ZEC = `earlier` linked as LINK.ZEC, a day old;
    its first `hole_bytes` (zeros) a hole."""
    directory = tempfile.mkdtemp(dir=root)
    with open(path(directory, "A.TXT"), "wb") as out:
        out.write(LINE * lines)
    with open(path(directory, "B.TXT"), "wb") as out:
        out.write(b"a short one\r\n")
    with open(path(directory, "A.ZEC"), "wb") as out:
        out.seek(hole_bytes)
        out.write(earlier[hole_bytes:])
    os.chmod(path(directory, "A.ZEC"), 0o640)
    os.utime(path(directory, "A.ZEC"), (A_DAY_AGO, A_DAY_AGO))
    os.link(path(directory, "A.ZEC"), path(directory, "LINK.ZEC"))
    return directory, os.stat(path(directory, "A.ZEC"))


def check_kept(what, directory, before, texts):
    """A.ZEC is one of `texts`, whole, as the same file with both names; the index of that text."""
    text = file_bytes(directory, "A.ZEC")
    check(text in texts, "%s: A.ZEC is not the text it may be (%d bytes)" % (what, len(text)))
    now = os.stat(path(directory, "A.ZEC"))
    check((now.st_ino, now.st_nlink, now.st_uid, now.st_gid, stat.S_IMODE(now.st_mode)) ==
          (before.st_ino, 2, before.st_uid, before.st_gid, stat.S_IMODE(before.st_mode)),
          "%s: the file's links, owner or mode changed" % what)
    if text == texts[0]:
        check(now.st_mtime_ns == before.st_mtime_ns, "%s: the earlier text has a new modification time" % what)
    check(hidden_entries(directory) == [], "%s: left %s" % (what, hidden_entries(directory)))
    return texts.index(text)


def finish(what, process, directory, duration_s):
    code, output = finish_without_terminal(process, directory, duration_s)
    check(code == 0, "%s: exit code %d" % (what, code))
    return output


RUN_S = run_lines_s(LINES)

# The new text, made once off the test file systems.
reference = tempfile.mkdtemp(prefix="encrypt-e2e-")
atexit.register(shutil.rmtree, reference, True)
with open(path(reference, "A.TXT"), "wb") as out:
    out.write(LINE * LINES)
finish("the reference run", start_without_terminal(binary, ENCRYPT, reference), reference, RUN_S)
NEW = file_bytes(reference, "A.ZEC")
EARLIER_LONGER = b"THE EARLIER TEXT, LONGER\r\n" * (len(NEW) * 3 // 2 // 26)
EARLIER_SHORTER = b"THE EARLIER TEXT, SHORTER\r\n" * (len(NEW) // 2 // 27)
EARLIER_TINY = b"THE EARLIER TEXT, TINY\r\n" * (len(NEW) // 10 // 24)
HOLE_BYTES = len(NEW) // 4096 * 4096 - 65536
EARLIER_SPARSE = bytes(HOLE_BYTES) + b"THE EARLIER TEXT, AFTER A HOLE\r\n" * (65536 // 32)

file_systems = {kind: mounted(kind, STOPS_IMAGE_BYTES) for kind in ("ext2", "ext4")}

# Runs that end in the error trap, started before the scenarios: they wait its
# five seconds together, checked by the last scenario.
failing = []  # (what, process, directory, the check after the end)

# A disk that holds the new text beside the earlier one, but not the backup
# of the earlier text too, or not the room for the new text's longer end,
# or not the blocks of a sparse earlier file's hole: the run fails at the
# commit, the file untouched.
full_disk_cases = [
    # the earlier text, its hole, what the disk lacks, the room left beside the new text
    (EARLIER_SHORTER, 0, "the backup", (len(NEW) - len(EARLIER_SHORTER)) // 2),
    (EARLIER_TINY, 0, "the longer end", (len(NEW) - len(EARLIER_TINY)) // 2),
    (EARLIER_SPARSE, HOLE_BYTES, "a hole's blocks", len(EARLIER_SPARSE) + HOLE_BYTES // 2),
]
for kind in file_systems:
    for earlier, hole_bytes, lacking, room_beside in full_disk_cases:
        root = mounted(kind, FULL_IMAGE_BYTES)
        directory, before = fixture(root, earlier, hole_bytes=hole_bytes)
        free = os.statvfs(root)
        room = len(NEW) + room_beside
        with open(path(root, "FILLER"), "wb") as out:
            out.write(b"\0" * max(0, free.f_bavail * free.f_frsize - room))
        what = "a disk without room for %s, %s" % (lacking, kind)

        def after(output, what=what, directory=directory, before=before, earlier=earlier):
            check(TRAP in output, "%s: the run did not fail" % what)
            check_kept(what, directory, before, [earlier])

        failing.append((what, start_without_terminal(binary, ENCRYPT, directory), directory, after))


def wait_for_rows(directory, rows):
    deadline = time.monotonic() + limit_s(run_lines_s(rows))
    while file_bytes(directory, "out.txt").count(b"Writing") < rows:
        check(time.monotonic() < deadline, "no %d progress rows in time" % rows)
        time.sleep(0.002)


# Made append-only or immutable while the run writes, the earlier text
# longer than the new (so the commit has to cut it): what the commit is
# refused ends the run in the error trap, the earlier text whole.
for kind, root in file_systems.items():
    for flag in ("+a", "+i"):
        directory, before = fixture(root, EARLIER_LONGER)
        process = start_without_terminal(binary, ENCRYPT, directory)
        wait_for_rows(directory, LINES // 4)
        subprocess.run(["chattr", flag, path(directory, "A.ZEC")], check=True)
        what = "A.ZEC made %s during the run, %s" % (flag, kind)

        def after(output, what=what, directory=directory, before=before, flag=flag):
            subprocess.run(["chattr", flag.replace("+", "-"), path(directory, "A.ZEC")], check=True)
            check(TRAP in output, "%s: the run did not fail" % what)
            check_kept(what, directory, before, [EARLIER_LONGER])

        failing.append((what, process, directory, after))


def commit_begun(process, directory, before):
    """The moment the commit shows (a backup beside A.ZEC, or A.ZEC changed); None when the run ends first."""
    deadline = time.monotonic() + limit_s(RUN_S)
    while time.monotonic() < deadline and process.poll() is None:
        if backup_entries(directory) or os.stat(path(directory, "A.ZEC")).st_ctime_ns != before.st_ctime_ns:
            return time.monotonic()
        time.sleep(0.0002)
    return None


def commit_window_s(root):
    """From the moment the commit shows to the end of the run, undisturbed, on `root`."""
    directory, before = fixture(root, EARLIER_LONGER)
    process = start_without_terminal(binary, ENCRYPT, directory)
    begun = commit_begun(process, directory, before)
    check(begun is not None, "no commit seen on %s" % root)
    while process.poll() is None:
        time.sleep(0.0002)
    window_s = time.monotonic() - begun
    finish("an undisturbed commit", process, directory, RUN_S)
    check(check_kept("an undisturbed commit", directory, before, [EARLIER_LONGER, NEW]) == 1,
          "an undisturbed commit did not complete")
    shutil.rmtree(directory)
    return window_s


Stop = collections.namedtuple("Stop", "signal delay_s earlier")
stop_times = []  # seconds from a SIGTERM to the end of the run


def stop_during_commit(kind, root, stop):
    """One run stopped by `stop.signal` `stop.delay_s` after its commit showed."""
    what = "%s %.1f ms into the commit, %s, an earlier text %d bytes long" % (
        signal.Signals(stop.signal).name, stop.delay_s * 1000, kind, len(stop.earlier))
    directory, before = fixture(root, stop.earlier)
    process = start_without_terminal(binary, ENCRYPT, directory)
    if commit_begun(process, directory, before) is not None:
        time.sleep(stop.delay_s)
    sent = time.monotonic()
    process.send_signal(stop.signal)
    code, output = finish_without_terminal(process, directory)
    if stop.signal == signal.SIGKILL:
        # The next run in the directory, whatever it does, puts the earlier text back first.
        finish(what + ", the next run", start_without_terminal(binary, ["E", "B.TXT", "1"], directory), directory,
               run_lines_s(1))
        os.remove(path(directory, "B.ZEC"))
    else:
        stop_times.append(time.monotonic() - sent)
        check(code == 0 and TRAP not in output, "%s: exit code %d, the trap's message %s" % (
            what, code, "shown" if TRAP in output else "not shown"))
    check_kept(what, directory, before, [stop.earlier, NEW])
    shutil.rmtree(directory)


def stops_on(kind, root, errors):
    try:
        window_s = commit_window_s(root)
        for number in range(2 * KILLS):
            stop = Stop(signal.SIGKILL if number % 2 else signal.SIGTERM, chance.uniform(0, window_s),
                        EARLIER_LONGER if number % 4 < 2 else EARLIER_SHORTER)
            stop_during_commit(kind, root, stop)
    except SystemExit as failure:
        errors.append(failure)


@scenario
def a_stop_at_any_moment_of_the_commit_leaves_one_text_or_the_other():
    errors = []
    threads = [threading.Thread(target=stops_on, args=(kind, root, errors)) for kind, root in file_systems.items()]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        sys.exit(1)
    print("a stop request during the commit ended the run within %.0f ms (%d stops)" % (
        max(stop_times) * 1000, len(stop_times)), file=sys.stderr)


# What a later run finds under a backup's name. encrypt-batch makes the
# killed commits: a decryption over an earlier A.ZDC that has a second name,
# SIGKILLed once its backup shows.
BATCH = os.path.join(os.path.dirname(binary), "encrypt-batch")
PUT_BACK_IMAGE_BYTES = 64 << 20
STOPPED_PUT_BACK_IMAGE_BYTES = 1 << 30
put_back_root = mounted("ext4", PUT_BACK_IMAGE_BYTES)


def batch_run(directory, arguments):
    return subprocess.Popen([BATCH, "-k", "1"] + arguments, cwd=directory, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))


def killed_commit(root, lines):
    """A directory of `root` where a commit of `lines` lines into A.ZDC was killed, the backup
    left: (directory, earlier text, backup name). The commit may end before the kill: then it is tried again."""
    plain = b"plain text of the new result " * 30 + b"\r\n"
    earlier = b"THE EARLIER TEXT OF A.ZDC\r\n" * (len(plain) * lines // 27)
    for attempt in range(5):
        directory = tempfile.mkdtemp(dir=root)
        with open(path(directory, "A.TXT"), "wb") as out:
            out.write(plain * lines)
        subprocess.run([BATCH, "-k", "1", "-e", "A.TXT"], cwd=directory, check=True, capture_output=True)
        with open(path(directory, "A.ZDC"), "wb") as out:
            out.write(earlier)
        os.link(path(directory, "A.ZDC"), path(directory, "LINK.ZDC"))
        process = batch_run(directory, ["-d", "--force", "A.ZEC"])
        deadline = time.monotonic() + limit_s(2.0)
        while not backup_entries(directory) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.0001)
        process.kill()
        process.communicate()
        backups = backup_entries(directory)
        for name in ("A.TXT", "A.ZEC"):
            os.remove(path(directory, name))
        if len(backups) == 1:
            return directory, earlier, backups[0]
        shutil.rmtree(directory)
    check(False, "no killed commit left its backup in 5 tries")


def fill_disk(directory):
    with open(path(directory, "FILLER"), "wb") as out:
        try:
            while True:
                out.write(bytes(1 << 20))
                out.flush()
        except OSError:
            pass


def as_nobody(action):
    """Runs `action()` in a child process as user nobody (it reaches files through descriptors root opened)."""
    child = os.fork()
    if child == 0:
        try:
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
            action()
            os._exit(0)
        except BaseException as error:  # noqa: B036 - the child reports any failure by its status
            print("as nobody: %s" % error, file=sys.stderr)
            os._exit(1)
    _, status = os.waitpid(child, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "an action as nobody failed")


def planted_backup(mode, plant):
    """VICTIM.TXT, root's and 0644, in a directory of `mode`, and `plant(directory_fd, backup_name)` done by nobody."""
    directory = tempfile.mkdtemp(dir=put_back_root)
    os.chmod(directory, mode)
    with open(path(directory, "VICTIM.TXT"), "wb") as out:
        out.write(b"root's own text\r\n")
    with open(path(directory, "OTHER.TXT"), "wb") as out:
        out.write(b"another file\r\n")
    with open(path(directory, "THEIRS.TXT"), "wb") as out:
        out.write(b"a text nobody chose\r\n")
    os.chmod(path(directory, "THEIRS.TXT"), 0o666 if mode & stat.S_ISVTX else 0o644)
    name = ".VICTIM.TXT.earlier-%d" % os.stat(path(directory, "VICTIM.TXT")).st_ino
    directory_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    as_nobody(lambda: plant(directory_fd, name))
    os.close(directory_fd)
    return directory, name


# Planted by another user: a hard link of a file it may write, in a sticky
# directory; a file of root's renamed, in a world-writable one. Neither is
# ever written into anything; each stays, and is told.
plants = [
    ("a hard link another user made, a sticky directory", 0o1777,
     lambda fd, name: os.link("THEIRS.TXT", name, src_dir_fd=fd, dst_dir_fd=fd)),
    ("a file of root's another user renamed", 0o777,
     lambda fd, name: os.rename("THEIRS.TXT", name, src_dir_fd=fd, dst_dir_fd=fd)),
]


@scenario
def backups_another_user_planted_are_never_used_and_are_told():
    for what, mode, plant in plants:
        directory, name = planted_backup(mode, plant)
        process = start_without_terminal(binary, ["E", "OTHER.TXT", "1"], directory)
        finish(what, process, directory, run_lines_s(1))
        check(file_bytes(directory, "VICTIM.TXT") == b"root's own text\r\n", "%s: VICTIM.TXT was written" % what)
        check(file_bytes(directory, name) == b"a text nobody chose\r\n", "%s: the planted file changed" % what)
        check(name.encode() in process.error_output, "%s: not told: %r" % (what, process.error_output))
        # encrypt-batch, four workers each meeting it: told once.
        for other in ("B.TXT", "C.TXT", "D.TXT"):
            shutil.copy(path(directory, "OTHER.TXT"), path(directory, other))
        batch = batch_run(directory, ["-e", "-j", "4", "OTHER.TXT", "B.TXT", "C.TXT", "D.TXT"])
        _, told = batch.communicate(timeout=limit_s(1.0))
        check(told.count(name.encode()) == 1 and file_bytes(directory, "VICTIM.TXT") == b"root's own text\r\n",
              "%s, encrypt-batch: told %r" % (what, told))


@scenario
def a_new_file_on_the_backup_s_inode_or_a_full_disk_leaves_the_backup_alone():
    for what, act, root in [
        # The user removes the damaged A.ZDC and writes a new one, which gets the same inode number (ext4
        # gives a number freed in the last seconds to no new file; ext2 gives it to the next one).
        ("a new file with the backup's inode number", "renew", mounted("ext2", PUT_BACK_IMAGE_BYTES)),
        # The put-back needs room the disk no longer has: the file was cut, and the disk filled.
        ("a put-back on a full disk", "fill", put_back_root),
    ]:
        directory, earlier, name = killed_commit(root, 10000)
        inode = int(name.rsplit("-", 1)[1])
        if act == "renew":
            os.remove(path(directory, "LINK.ZDC"))
            os.remove(path(directory, "A.ZDC"))
            # New files take the lowest free numbers: made until one gets the backup's.
            for attempt in range(50):
                with open(path(directory, "NEW-%d" % attempt), "wb") as out:
                    out.write(b"THE NEW TEXT\r\n")
                if os.stat(path(directory, "NEW-%d" % attempt)).st_ino == inode:
                    os.rename(path(directory, "NEW-%d" % attempt), path(directory, "A.ZDC"))
                    break
            else:
                skip(what, "the file system gave no new file that inode number")
                shutil.rmtree(directory)
                continue
            kept = b"THE NEW TEXT\r\n"
        else:
            os.truncate(path(directory, "A.ZDC"), 0)
            fill_disk(directory)
            kept = b""
        later = batch_run(directory, ["-e", "A.ZDC"])
        _, told = later.communicate(timeout=limit_s(1.0))
        check(file_bytes(directory, "A.ZDC") == kept, "%s: A.ZDC was written" % what)
        check(file_bytes(directory, name) == earlier, "%s: the backup changed" % what)
        if act == "renew":
            check(name.encode() in told, "%s: not told: %r" % (what, told))
        else:
            check(later.returncode == 1 and b"could not be put back: No space left on device" in told and
                  not os.path.exists(path(directory, "A.ZEC")), "%s: exit %d, A.ZEC made: %s, told %r" % (
                      what, later.returncode, os.path.exists(path(directory, "A.ZEC")), told))
            os.remove(path(directory, "FILLER"))
            # With room again, the next run puts it back first.
            subprocess.run([BATCH, "-k", "1", "-e", "A.ZDC"], cwd=directory, capture_output=True, check=True)
            check(backup_entries(directory) == [] and file_bytes(directory, "LINK.ZDC") == earlier,
                  "%s: not put back once there was room" % what)
        shutil.rmtree(directory)


def holds_backup(pid, name):
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("/" + name):
                return True
        except OSError:
            pass
    return False


@scenario
def a_stop_during_a_put_back_ends_in_time_the_backup_whole():
    # A stop request during a put-back ends the program within its limit, the
    # backup whole; the next run puts it back.
    directory, earlier, name = killed_commit(mounted("ext4", STOPPED_PUT_BACK_IMAGE_BYTES), 200000)
    os.truncate(path(directory, "A.ZDC"), 0)  # all of it to put back
    with open(path(directory, "B.TXT"), "wb") as out:
        out.write(b"a short one\r\n")
    stopping = batch_run(directory, ["-e", "B.TXT"])
    deadline = time.monotonic() + limit_s(1.0)
    while stopping.poll() is None and not holds_backup(stopping.pid, name) and time.monotonic() < deadline:
        time.sleep(0.0002)
    sent = time.monotonic()
    stopping.send_signal(signal.SIGTERM)
    stopping.communicate(timeout=limit_s())
    took_s = time.monotonic() - sent
    check(took_s <= stop_limit(binary), "a stop during a put-back took %.0f ms" % (took_s * 1000))
    check(file_bytes(directory, name) == earlier, "a stop during a put-back: the backup changed")
    check(not os.path.exists(path(directory, "B.ZEC")), "a stop during a put-back: B.ZEC was made")
    subprocess.run([BATCH, "-k", "1", "-e", "B.TXT"], cwd=directory, capture_output=True, check=True)
    check(file_bytes(directory, "A.ZDC") == earlier and backup_entries(directory) == [],
          "after a stop during a put-back, the next run did not put it back")
    print("a stop request during a put-back of %d MB ended the run in %.0f ms" % (len(earlier) >> 20, took_s * 1000),
          file=sys.stderr)
    shutil.rmtree(directory)


@scenario
def a_disk_too_full_or_a_file_made_append_only_or_immutable_fails_the_commit():
    for what, process, directory, after in failing:
        after(finish(what, process, directory, RUN_S + TRAP_WAIT_S))


run_scenarios()
