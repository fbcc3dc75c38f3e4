"""The program's fixed texts as the end-to-end tests look for them, each
defined here once: on the screen as text, in redirected output as the
line's bytes (line()). Whole screens are in screens/ (scenarios.expect_screen)."""

import re

# The closing message: the end of every run and of `encrypt X`.
CLOSING = "Type ZELTOX10 without parameters to see HELP!"
# The error trap: the failure's row, then the request to retry.
TRAP_START = "Sorry, the file"
RETRY = "Please check and then retry.  Thank you."
# Ctrl+Break in a run or the help screen's passes.
BREAK = "*Break*"
HIT_ANY_KEY = "Hit any key to return to system"
# The done messages and the convert prompt's answers.
ENCRYPTED = "is now ZeltoENcrypted"
DECRYPTED = "is now ZeltoDEcrypted"
CONVERT_ANSWERS = "(Enter=Yes/Other=No)"
# What the command interpreter prints of a copy.
COPIED = "        1 file(s) copied"
NONE_COPIED = "        0 file(s) copied"
ONTO_ITSELF = "File cannot be copied onto itself"


def dos_name(name):
    """`name` ("MEMOS.TXT") in the name and extension fields the screen shows ("MEMOS   .TXT")."""
    base, _, extension = name.partition(".")
    return "%-8s.%-3s" % (base, extension)


def not_here(fields):
    """The error trap's first row for the name and extension `fields` as shown (dos_name())."""
    return "%s %s is not in this directory." % (TRAP_START, fields)


def progress_row(verb, name, count):
    """A progress row ("Reading", "Writing") of `name` at `count` bytes (a number or its digits)."""
    return "%s %s : %7s bytes" % (verb, dos_name(name), format(count, ",") if isinstance(count, int) else count)


def progress_pattern(verb, name):
    """The progress row of `name` as a regular expression, the count its group."""
    return re.compile(r"%s %s : +([\d,]+) bytes" % (verb, re.escape(dos_name(name))))


def done_message(source, stars, target, decrypted=False):
    """The done message of a run from `source` into `target`, the password shown as `stars`."""
    return "%s %s with password %s in %s" % (dos_name(source), DECRYPTED if decrypted else ENCRYPTED, stars,
                                              dos_name(target))


def convert_prompt(copied, text):
    """The question after a decryption: copy `copied` (NAME.ZDC) to `text` (NAME.TXT)?"""
    return "Convert %s to %s ? %s" % (dos_name(copied), dos_name(text), CONVERT_ANSWERS)


def line(text):
    """`text` as a line of redirected output: its code page 437 bytes and CR LF."""
    return text.encode("cp437") + b"\r\n"
