"""Stands in for a pager that shares the terminal with the program: it takes
/dev/tty into raw modes of its own (no line mode, no echo, no signals, no
output processing) and gives back the modes it found when it ends.

    pager_like.py first TAKEN   takes the terminal at once, then writes a line into the FIFO TAKEN
    pager_like.py after         takes it once its standard input has brought the closing message
    pager_like.py holding       the same, then reads its input to the end ("pager: input ended")

It says on the terminal when it has taken it ("pager: taken") and when it
has given it back ("pager: gave back"), and gives it back at SIGUSR1.
"""

import os
import signal
import sys
import termios
import tty

CLOSING = b"to see HELP!"


def say(fd, text):
    os.write(fd, b"pager: " + text + b"\r\n")


def main():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    if sys.argv[1] in ("after", "holding"):
        seen = b""
        while CLOSING not in seen and (chunk := os.read(0, 4096)):
            seen = seen[-len(CLOSING):] + chunk
    terminal = os.open("/dev/tty", os.O_RDWR)
    found = termios.tcgetattr(terminal)
    tty.setraw(terminal)
    say(terminal, b"taken")
    if sys.argv[1] == "holding":
        while os.read(0, 4096):
            pass
        say(terminal, b"input ended")
    if sys.argv[1] == "first":
        with open(sys.argv[2], "w") as taken:
            taken.write("taken\n")
    signal.sigwait({signal.SIGUSR1})
    termios.tcsetattr(terminal, termios.TCSADRAIN, found)
    say(terminal, b"gave back")


main()
