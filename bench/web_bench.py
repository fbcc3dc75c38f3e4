"""The page's speed: decrypting 100 MB in the page (headless Chromium, from
the file picked to its result in hand) against encrypt-batch -d -j 1 on
the same file in the same run, each the best of a few runs.

    web_bench.py ENCRYPT_BATCH [--quick]      prints the figures as JSON"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import batch_bench  # noqa: E402
from chromium import Browser, find_chromium  # noqa: E402


def batch_seconds(batch, source, output, runs):
    best = None
    for _ in range(runs):
        batch_bench.empty(output)
        started = time.monotonic()
        subprocess.run([batch, "-d", "-k", batch_bench.KEY_SUM, "-j", "1", "-q", "-o", output, source], check=True)
        elapsed = time.monotonic() - started
        best = elapsed if best is None else min(best, elapsed)
    return best


def page_seconds(chromium, dist, source, runs):
    best = None
    with Browser(chromium, timeout_s=120) as browser:
        browser.open("file://" + os.path.join(dist, "index.html"))
        browser.wait_for("document.body.dataset.ready")
        browser.evaluate("document.querySelector('input[name=key][value=sum]').click();"
                         " document.getElementById('key-sum').value = '%s'" % batch_bench.KEY_SUM)
        for run in range(runs):
            browser.pick_files("#pick", [source])
            state = browser.wait_for("(() => { const item = document.querySelectorAll('#results li')[%d];"
                                     " return item && item.dataset.state; })()" % run, timeout_s=120)
            if state != "decrypted":
                raise RuntimeError("the page did not decrypt the file: " + state)
            elapsed = float(browser.evaluate("document.querySelectorAll('#results li')[%d].dataset.elapsedMs" % run))
            best = elapsed / 1000 if best is None else min(best, elapsed / 1000)
    return best


def measure(batch, quick):
    chromium = find_chromium()
    if not chromium or not shutil.which("em++"):
        return {"skipped": "no chromium or emscripten"}
    build = os.path.join(os.path.dirname(os.path.abspath(batch)), "web")
    subprocess.run([os.path.join(ROOT, "scripts", "web.sh"), build], check=True, stdout=subprocess.DEVNULL)
    total_bytes = (10 if quick else 100) * 1000 * 1000
    runs = 2 if quick else 3
    with tempfile.TemporaryDirectory(prefix="encrypt-web-bench-") as directory:
        source = batch_bench.encrypted_file(batch, directory, "BIG", 60, total_bytes)
        size = os.path.getsize(source)
        # The batch tool writes onto a tmpfs where one can be mounted, as the page keeps its result in memory.
        with batch_bench.mounted("tmpfs", os.path.join(directory, "out"), 2 * total_bytes // 1000000 + 64) as output:
            batch_s = batch_seconds(batch, source, os.path.join(output or directory, "results"), runs)
        page_s = page_seconds(chromium, os.path.join(build, "dist"), source, runs)
    return {"mb": size / 1e6, "batch_mb_s": size / batch_s / 1e6, "page_mb_s": size / page_s / 1e6,
            "ratio": batch_s / page_s, "runs": runs}


if __name__ == "__main__":
    print(json.dumps(measure(sys.argv[1], "--quick" in sys.argv[2:])))
