"""Standard output redirected: the file gets exactly the text the screen
would show, as code page 437 bytes with CR LF, and no escape sequences."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, binary_from_arguments, check, expect_clean_end, run_without_terminal  # noqa: E402

CLOSING = b"Type ZELTOX10 without parameters to see HELP!\r\n"

binary = binary_from_arguments()

# No controlling terminal at all (a cron job): no keyboard, so the wait without
# a time limit ends at once.
directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
code, output, seconds = run_without_terminal(binary, ["X"], directory)
check(code == 0, "exit code %d without a terminal" % code)
check(output == CLOSING, "standard output holds %r" % output)
check(seconds < 2.0, "took %.2f s without a terminal" % seconds)

# On a terminal with standard output in a file: the text goes to the file, the
# screen is still taken and cleared, and a key still ends the wait.
directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
out_path = os.path.join(directory, "out.txt")
with Session(binary, ["X"], directory=directory, stdout_path=out_path) as session:
    check(session.still_running(0.3), "the program did not wait for a key")
    check(session.text().strip() == "", "the message was drawn on the screen too")
    with open(out_path, "rb") as out:
        check(out.read() == CLOSING, "the file does not hold the message before the wait")
    session.send(b"q")
    expect_clean_end(session, "standard output in a file")
