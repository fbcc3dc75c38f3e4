"""The key finder's accuracy over a generated drawer (bench/drawer.py),
through encrypt-batch itself:

- `-d --find-key` over the drawer: how many files come out right (the
  bytes `-d -k` with the file's own key sum gives), how many with a wrong
  key sum, how many are left unsure; over all files, over those of 5 lines
  or more, over the price lists, over the short ones;
- `-d` with the drawer's commonest password: how many results of a wrong
  key sum are written all the same, how many of the right one refused;
- `--find-key` over plain text and junk under .ZEC names: how many get a
  key sum it is sure of (none should), how many it says are no encrypted
  text, and the exit status.

    bench/drawer_bench.py path/to/encrypt-batch [--quick] [--count N] [--seed S] [--keep DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drawer  # noqa: E402


def run(batch, arguments, cwd):
    return subprocess.run([batch, *arguments], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)


def read(path):
    try:
        with open(path, "rb") as source:
            return source.read()
    except FileNotFoundError:
        return None


def result_name(name):
    return name.rsplit(".", 1)[0] + ".ZDC"


def expected_results(batch, directory, files):
    """What each file decrypts to with its own key sum, by the program itself."""
    by_key = {}
    for made in files:
        by_key.setdefault(made["key_sum"], []).append(os.path.join("drawer", made["name"]))
    os.mkdir(os.path.join(directory, "expected"))
    for key_sum, names in by_key.items():
        completed = run(batch, ["-d", "-k", str(key_sum), "--no-check", "-q", "-o", "expected", *names], directory)
        if completed.returncode != 0:
            raise RuntimeError("decrypting with the true key sum failed: %r" % completed.stderr[-500:])
    return {made["name"]: read(os.path.join(directory, "expected", result_name(made["name"]))) for made in files}


def tally(files, outcome, keep):
    """{group: [right, wrong, left, count]} over the files `keep` picks."""
    counts = [0, 0, 0, 0]
    for made in files:
        if keep(made):
            counts[outcome[made["name"]]] += 1
            counts[3] += 1
    return counts


RIGHT, WRONG, LEFT = 0, 1, 2


def measure(batch, quick=False, count=None, seed=1, keep=None):
    batch = os.path.abspath(batch)
    directory = keep or tempfile.mkdtemp(prefix="drawer-bench-")
    try:
        manifest = drawer.make(directory, count or (300 if quick else 1000), seed)
        files = manifest["files"]
        expected = expected_results(batch, directory, files)
        names = [os.path.join("drawer", made["name"]) for made in files]

        # The drawer done in one command.
        os.mkdir(os.path.join(directory, "found"))
        found = run(batch, ["-d", "--find-key", "-q", "-o", "found", *names], directory)
        outcome = {}
        for made in files:
            result = read(os.path.join(directory, "found", result_name(made["name"])))
            outcome[made["name"]] = LEFT if result is None else RIGHT if result == expected[made["name"]] else WRONG
        groups = {
            "all": tally(files, outcome, lambda made: True),
            "5 lines or more": tally(files, outcome, lambda made: made["lines"] >= 5),
            "price lists of 5 lines or more": tally(files, outcome,
                                                    lambda made: made["kind"] == "price list" and made["lines"] >= 5),
            "other languages than English, 5 lines or more":
                tally(files, outcome, lambda made: made["language"] != "en" and made["lines"] >= 5),
            "1 to 4 lines": tally(files, outcome, lambda made: made["lines"] < 5),
            "1 line": tally(files, outcome, lambda made: made["lines"] == 1),
        }

        # The commonest password: every file gets the key sum it gives after its present name.
        password = manifest["passwords"][0]
        os.mkdir(os.path.join(directory, "checked"))
        checked = run(batch, ["-d", "-q", "--password-file", os.path.join("passwords", "0"), "-o", "checked", *names],
                      directory)
        wrong_keys = written_wrong = right_keys = refused_right = 0
        for made in files:
            given = drawer.key_sum(made["name"], password)
            result = read(os.path.join(directory, "checked", result_name(made["name"])))
            same_text = result == expected[made["name"]]
            if given == made["key_sum"] or same_text:
                right_keys += 1
                refused_right += result is None
            else:
                wrong_keys += 1
                written_wrong += result is not None

        # Files that are no encrypted text.
        strangers = [os.path.join("strangers", odd["name"]) for odd in manifest["strangers"]]
        reported = run(batch, ["--find-key", *strangers], directory)
        said = {"sure": 0, "not encrypted text": 0, "unsure": 0, "every key alike": 0}
        for line in reported.stdout.decode("latin-1").splitlines():
            for words, verdict in ((", sure;", "sure"), (": reads as plain text", "not encrypted text"),
                                   (": no key", "not encrypted text"), (": unsure", "unsure"),
                                   (": every key sum", "every key alike")):
                if words in line:
                    said[verdict] += 1

        return {"groups": groups, "find_status": found.returncode,
                "wrong_keys": wrong_keys, "written_wrong": written_wrong, "right_keys": right_keys,
                "refused_right": refused_right, "check_status": checked.returncode,
                "strangers": len(strangers), "strangers_said": said, "stranger_status": reported.returncode}
    finally:
        if keep is None:
            shutil.rmtree(directory)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("batch")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--count", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="build the drawer in this (new) directory and leave it there")
    options = parser.parse_args()
    figures = measure(options.batch, options.quick, options.count, options.seed, options.keep)
    for group, (right, wrong, left, count) in figures["groups"].items():
        print("%-32s %5d files: %5d right, %3d wrong, %4d left unsure or refused" % (group, count, right, wrong, left))
    for key in ("find_status", "wrong_keys", "written_wrong", "right_keys", "refused_right", "check_status",
                "strangers", "strangers_said", "stranger_status"):
        print("%s: %s" % (key, figures[key]))


if __name__ == "__main__":
    main()
