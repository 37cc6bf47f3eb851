"""A whole run without NOPAUSE on a terminal, answered key by key, as a person
would: tmux runs the program, send-keys answers every pause, and the closing summary
is still readable in the pane when the run has ended."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import VeskorTestCase

SAMPLE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "sample", "NORTH"))


def tmux(*args):
    return subprocess.run(["tmux"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


class UsageOnATerminal(VeskorTestCase):
    def test_usage_screen_in_an_80_column_pane(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        from test_run_control import BANNER, USAGE
        session = "veskor-usage-%d" % os.getpid()
        # TERM=linux has no alternate screen, so the drawn screen itself stays in the pane;
        # the pane is taller than the screen so that the shell's next line scrolls nothing away.
        tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "30",
             "TERM=linux %s; printf EXIT=$?; sleep 60" % os.environ["VESKOR_BIN"])
        self.addCleanup(lambda: tmux("kill-session", "-t", session))
        for _ in range(100):
            time.sleep(0.05)
            screen = tmux("capture-pane", "-p", "-t", session).stdout.decode("utf-8", "replace")
            if "EXIT=" in screen:
                break
        rows = [line.rstrip() for line in screen.split("\n")]
        want = [line.rstrip() for line in (BANNER + USAGE).split("\n")][:-1]
        self.assertEqual(rows[:len(want)], want)
        self.assertIn("EXIT=0", screen)


def pane_text(session, joined=False):
    """The pane's text, its history included; with `joined` a line the terminal wrapped is one line."""
    args = ["capture-pane", "-p", "-S", "-200", "-t", session] + (["-J"] if joined else [])
    return tmux(*args).stdout.decode("utf-8", "replace")


SMALL_NOTICE = "The terminal (%d by %d) is smaller than 80 by 25: plain lines are written."


class TerminalSizes(VeskorTestCase):
    def test_a_terminal_below_80_by_25_gets_one_line_and_plain_lines(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        from test_run_control import BANNER, USAGE
        want = [line.rstrip() for line in (BANNER + USAGE).split("\n")][:-1]
        for columns, rows, small in ((60, 20, True), (79, 25, True), (80, 24, True), (80, 25, False),
                                     (100, 30, False)):
            with self.subTest(columns=columns, rows=rows):
                session = "veskor-size-%d-%d" % (os.getpid(), columns * 100 + rows)
                tmux("new-session", "-d", "-s", session, "-x", str(columns), "-y", str(rows),
                     "TERM=linux %s; printf EXIT=$?; sleep 60" % os.environ["VESKOR_BIN"])
                self.addCleanup(lambda s=session: tmux("kill-session", "-t", s))
                for _ in range(100):
                    time.sleep(0.05)
                    if "EXIT=" in pane_text(session):
                        break
                lines = [line.rstrip() for line in pane_text(session, joined=True).split("\n")]
                self.assertIn("EXIT=0", "\n".join(lines))
                if small:
                    # The notice, then every line of the usage screen whole, in order.
                    self.assertEqual(lines[0], SMALL_NOTICE % (columns, rows))
                    self.assertEqual(lines[1:1 + len(want)], want)
                else:
                    # The 80 by 25 screen at the top left, and no notice.
                    self.assertEqual(lines[:len(want)], want)
                    self.assertNotIn("smaller than 80 by 25", "\n".join(lines))

    def test_a_whole_run_on_a_small_terminal_shows_every_prompt(self):
        # At 60 by 20 the screen would cut off its bottom rows, the prompts among them;
        # plain lines show each prompt as the last line, and a key answers it.
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        work = tempfile.mkdtemp(prefix="veskor-tmux-small-")
        self._dirs.append(work)
        session = "veskor-small-%d" % os.getpid()
        done = os.path.join(work, "DONE")
        cmd = "cd %s && TERM=xterm %s %s; echo $? > %s; sleep 60" % (work, os.environ["VESKOR_BIN"], SAMPLE, done)
        tmux("new-session", "-d", "-s", session, "-x", "60", "-y", "20", cmd)
        self.addCleanup(lambda: tmux("kill-session", "-t", session))
        prompts = 0
        for _ in range(600):
            if os.path.exists(done):
                break
            time.sleep(0.05)
            rows = [row for row in tmux("capture-pane", "-p", "-t", session).stdout.decode(
                "utf-8", "replace").split("\n") if row.strip()]
            if rows and rows[-1].endswith("press any key to continue"):
                time.sleep(0.2)
                self.assertFalse(os.path.exists(done), "the run did not wait at its prompt")
                prompts += 1
                tmux("send-keys", "-t", session, "Space")
                time.sleep(0.1)
        time.sleep(0.3)
        with open(done) as f:
            self.assertEqual(f.read().strip(), "0")
        text = pane_text(session, joined=True)
        self.assertGreaterEqual(prompts, 7)
        self.assertIn("Report output saved in NORTH.TXT and NORTH.WK1.", text)


class WholeRunOnATerminal(VeskorTestCase):
    def test_every_pause_waits_for_a_key_and_the_summary_stays_on_screen(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        work = tempfile.mkdtemp(prefix="veskor-tmux-run-")
        self._dirs.append(work)
        session = "veskor-run-%d" % os.getpid()
        done = os.path.join(work, "DONE")
        cmd = "cd %s && TERM=xterm %s %s; echo $? > %s; sleep 60" % (work, os.environ["VESKOR_BIN"], SAMPLE, done)
        tmux("kill-session", "-t", session)
        tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25", cmd)
        self.addCleanup(lambda: tmux("kill-session", "-t", session))
        prompts = 0
        screen = ""
        for _ in range(600):
            if os.path.exists(done):
                break
            time.sleep(0.05)
            screen = tmux("capture-pane", "-p", "-t", session).stdout.decode("utf-8", "replace")
            if "press any key to continue" in screen:
                # The program is waiting: it must still be waiting a moment later.
                time.sleep(0.2)
                self.assertFalse(os.path.exists(done))
                prompts += 1
                tmux("send-keys", "-t", session, "Space")
                time.sleep(0.1)
        time.sleep(0.3)
        with open(done) as f:
            self.assertEqual(f.read().strip(), "0")
        screen = tmux("capture-pane", "-p", "-t", session).stdout.decode("utf-8", "replace")
        self.assertIn("ERRORS written to the error log file NORTH.ERR.", screen)
        self.assertIn("Report output saved in NORTH.TXT and NORTH.WK1.", screen)
        # Seven reports, each with its closing prompt, and pages of 23 lines between.
        self.assertGreaterEqual(prompts, 7)
        with open(os.path.join(work, "NORTH.TXT"), "rb") as f:
            self.assertIn(b"TRANSFER RECORD LOG", f.read())


if __name__ == "__main__":
    unittest.main()
