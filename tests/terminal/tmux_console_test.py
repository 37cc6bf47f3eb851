#!/usr/bin/env python3
"""Runs the console driver in an 80x25 tmux pane and checks what the pane shows.

Usage: tmux_console_test.py DRIVER CASE. Each case starts its own tmux server on a
private socket, so cases can run in parallel and never touch a user's sessions.
Exit code 77 (skip) when tmux is missing.
"""
import os
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import colour_params  # noqa: E402

SKIP = 77


class Pane:
    count = 0

    def __init__(self, command):
        Pane.count += 1
        self.socket = "veskor-con-%d-%d" % (os.getpid(), Pane.count)
        # No line end after the marker: the pane scrolls only for the program's own output.
        self.tmux(["new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                   "sh -c %s" % shlex.quote(command + "; printf EXIT=$?; sleep 60")])

    def tmux(self, args):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-L", self.socket] + args,
                              check=True, capture_output=True, text=True).stdout

    def text(self, escapes=False):
        return self.tmux(["capture-pane", "-p", "-t", "t"] + (["-e"] if escapes else []))

    def rows(self):
        return self.text().split("\n")

    def wait_for(self, needle, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if needle in self.text():
                return
            time.sleep(0.05)
        fail("pane never showed %r; it shows:\n%s" % (needle, self.text()))

    def send_key(self, key="x"):
        self.tmux(["send-keys", "-t", "t", key])

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def case_frame(driver, pane_for):
    pane = pane_for("%s frame 0 hold" % driver)
    pane.wait_for("FRAME DONE")
    rows = pane.rows()
    check(rows[0] == "─" * 24 + "Parsing Progress TEST.L00├" + "─" * 29, "row 1: %r" % rows[0])
    check(rows[1] == "entry 20" and rows[15] == "entry 6", "work window rows: %r" % rows[1:16])
    check(rows[16] == "─" * 29 + "LOG File Entries├" + "─" * 33, "row 17: %r" % rows[16])
    check(rows[24] == "─" * 79, "row 25: %r" % rows[24])
    time.sleep(0.3)
    check("EXIT=" not in pane.text(), "the driver ended without a key")
    pane.send_key()
    pane.wait_for("EXIT=0")
    # The last screen's text is printed again after the end: its 25 rows push the
    # first one out of the 25-row pane, and the marker stands on the last row.
    after = pane.rows()
    check(after[0:23] == rows[1:24] and after[23] == "─" * 79 and after[24] == "EXIT=0",
          "last screen gone after the end:\n" + "\n".join(after))


def case_wait_terminal(driver, pane_for):
    pane = pane_for("%s wait" % driver)
    pane.wait_for("WAITING FOR KEY")
    time.sleep(0.5)
    text = pane.text()
    check("GOT KEY" not in text and "EXIT=" not in text, "the key wait did not wait:\n" + text)
    pane.send_key()
    pane.wait_for("GOT KEY")
    pane.wait_for("EXIT=0")


def case_wait_no_terminal(driver, pane_for):
    pane = pane_for("%s wait < /dev/null" % driver)
    pane.wait_for("EXIT=0", timeout=5.0)
    check("GOT KEY" in pane.text(), "driver did not finish its writes")


def case_escape(driver, pane_for):
    pane = pane_for("%s escape 0 hold" % driver)
    pane.wait_for("ESCAPE DONE")
    rows = pane.rows()
    check(rows[0] == "KEEP THIS LINE", "the pane was cleared or moved: %r" % rows[:3])
    check(rows[1] == "A←[2JB•C◘D♪E←]0;TITLE•F⌂", "control bytes not shown as glyphs: %r" % rows[1])
    title = pane.tmux(["display-message", "-p", "-t", "t", "#{pane_title}"]).strip()
    check(title != "TITLE", "the text set the window title")
    pane.send_key()
    pane.wait_for("EXIT=0")


def case_no_colour(driver, pane_for):
    coloured = pane_for("env -u NO_COLOR %s colour 0 hold" % driver)
    coloured.wait_for("COLOUR DONE")
    with_colour = colour_params(coloured.text(escapes=True))
    coloured.send_key()
    coloured.close()
    # Yellow on blue: bold brown/yellow (33) on blue (44).
    check("33" in with_colour and "44" in with_colour, "no colours without NO_COLOR: %r" % with_colour)
    plain = pane_for("env NO_COLOR=1 %s colour 0 hold" % driver)
    plain.wait_for("COLOUR DONE")
    found = colour_params(plain.text(escapes=True))
    check(not found, "colour escapes with NO_COLOR set: %r" % found)
    plain.send_key()
    plain.close()
    # Set but empty, NO_COLOR asks for nothing: the colours stay.
    empty = pane_for("env NO_COLOR= %s colour 0 hold" % driver)
    empty.wait_for("COLOUR DONE")
    with_empty = colour_params(empty.text(escapes=True))
    check("33" in with_empty and "44" in with_empty, "no colours with NO_COLOR set empty: %r" % with_empty)
    empty.send_key()


def case_dumb_terminal(driver, pane_for):
    pane = pane_for("TERM=dumb %s escape" % driver)
    pane.wait_for("EXIT=0")
    rows = pane.rows()
    check(rows[0] == "KEEP THIS LINE" and rows[1] == "A←[2JB•C◘D♪E←]0;TITLE•F⌂" and rows[2].startswith("ESCAPE DONE"),
          "plain mode output: %r" % rows[:3])


def case_interrupt(driver, pane_for):
    # The shell's trap (not an ignore) lets the driver get the interrupt and the shell report after it.
    pane = pane_for("trap true INT; %s wait; printf 'STATUS=%%s ' $?; stty -a | grep -o -- '-*icanon\\|-*echo ' | tr '\\n' ' '" % driver)
    pane.wait_for("WAITING FOR KEY")
    pane.send_key("C-c")
    pane.wait_for("EXIT=")
    text = pane.text()
    check("STATUS=130" in text, "the driver did not end by the interrupt:\n" + text)
    check(" icanon" in text and " echo " in text and "-icanon" not in text and "-echo " not in text,
          "terminal modes not restored:\n" + text)


CASES = {
    "interrupt": case_interrupt,
    "frame": case_frame,
    "wait_terminal": case_wait_terminal,
    "wait_no_terminal": case_wait_no_terminal,
    "escape": case_escape,
    "no_colour": case_no_colour,
    "dumb_terminal": case_dumb_terminal,
}


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return SKIP
    driver, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    panes = []

    def pane_for(command):
        pane = Pane(command)
        panes.append(pane)
        return pane

    try:
        CASES[name](shlex.quote(driver), pane_for)
    finally:
        for pane in panes:
            pane.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
