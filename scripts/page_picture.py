"""The README's picture of the page: examples/MEMOS.TXT encrypted by
encrypt-batch, dropped on the page with its password typed, taken as the
page shows it in headless Chromium.

Usage: page_picture.py ENCRYPT_BATCH WEB_DIST_DIR OUTPUT.png"""

import base64
import os
import subprocess
import sys
import tempfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "web"))
from chromium import Browser, find_chromium  # noqa: E402


def main():
    batch, dist, output = (os.path.abspath(argument) for argument in sys.argv[1:4])
    chromium = find_chromium()
    if not chromium:
        print("no chromium: apt-get install chromium", file=sys.stderr)
        return 1
    with open(os.path.join(top, "examples", "MEMOS.TXT"), "rb") as source:
        encrypted = subprocess.run([batch, "-e", "-k", "8", "-"], stdin=source, capture_output=True,
                                   check=True).stdout
    with Browser(chromium) as browser, tempfile.TemporaryDirectory(prefix="encrypt-picture-") as scratch:
        path = os.path.join(scratch, "MEMOS.ZEC")
        with open(path, "wb") as out:
            out.write(encrypted)
        browser.open("file://" + os.path.join(dist, "index.html"))
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 900, "height": 1200, "deviceScaleFactor": 1, "mobile": False})
        browser.wait_for("document.body.dataset.ready")
        browser.evaluate("document.getElementById('password').focus()")
        browser.send("Input.insertText", {"text": "413020"})
        browser.drop_files("#drop", [path])
        browser.wait_for("!!document.querySelector('#results li[data-state=decrypted]')")
        browser.evaluate("window.scrollTo(0, 0); document.activeElement.blur()")
        shot = browser.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
    with open(output, "wb") as out:
        out.write(base64.b64decode(shot["data"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
