"""The program as a Linux command, end to end: --help and --version, the page
prologue found beside the program or through VESKOR_PROLOGUE, and NO_COLOR on a
real terminal (a tmux pane)."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import VeskorTestCase, colour_params, dos

VERSION = "Veskor Ver 1.55\n"
USAGE_LINE = "Useage  : Veskor <File Series to read>  [PRN]  [NOPAUSE]  [KEEP]  [HUB=]"

# A series that runs through every phase: header-only record files and a log with one day.
SERIES = {
    "S.C00": dos("0,S.C00,NORTH,1234,2,04/01/93,480\n"),
    "S.L00": dos("*  Start: 04-Jan-93 08:00\n[Host \"NORTH\"]\n"
                 "* 04-Jan-93 08:00\n* 04-Jan-93 17:00 Stop:\n"),
    "S.T00": dos("0,S.T00,NORTH,1234,2,04/01/93,480\n"),
}
PROLOGUE = b"\x1b&l1O\x1b(s3T"  # landscape, a typeface: bytes easy to find in the output


def page_count(printer_bytes):
    """Printed pages: every page ends with a form feed."""
    return printer_bytes.count(b"\x0c")


class HelpAndVersion(VeskorTestCase):
    def test_help_alone_is_the_usage_screen_and_touches_no_file(self):
        plain = self.run_veskor([])
        r = self.run_veskor(["--help"])
        self.assertEqual(r.code, 0)
        self.assertIn(USAGE_LINE + "\n", r.console)
        self.assertEqual(r.console, plain.console)
        self.assertEqual(r.files(), [])

    def test_version_alone_is_one_line_and_touches_no_file(self):
        r = self.run_veskor(["--version"])
        self.assertEqual((r.code, r.console, r.files()), (0, VERSION, []))

    def test_with_other_parameters_they_are_series_names_or_ignored(self):
        cases = [
            (["--help", "NOPAUSE"], "--help.C00"),
            (["--version", "KEEP"], "--version.C00"),
            (["S", "--help"], "S.C00"),
            (["S", "--version"], "S.C00"),
        ]
        for args, missing in cases:
            with self.subTest(args=args):
                r = self.run_veskor(args)
                self.assertEqual(r.code, 1)  # an early end: the series is not there
                self.assertTrue(r.console.startswith("Veskor Ver 1.55\n"), r.console)
                self.assertNotIn(USAGE_LINE, r.console)
                self.assertTrue(r.console.endswith("ERROR: file %s not found ... aborting.\n" % missing),
                                r.console)
                self.assertEqual(r.files(), [])


class PagePrologue(VeskorTestCase):
    def printed_run(self, env=None, program=None):
        saved = harness.VESKOR
        if program:
            harness.VESKOR = program
        try:
            r = self.run_veskor(["S", "PRN", "NOPAUSE"], files=SERIES, env=env)
        finally:
            harness.VESKOR = saved
        self.assertEqual(r.code, 0, r.console)
        self.assertTrue(r.exists("NORTH.TXT"), r.files())
        self.assertTrue(r.exists("PRINTER.OUT"), r.files())
        pages = page_count(r.read("PRINTER.OUT"))
        self.assertGreater(pages, 1, "fewer than two printed pages")
        return r, pages

    def test_missing_prologue_is_reported_once_and_pages_go_out(self):
        missing = os.path.join(tempfile.gettempdir(), "veskor-no-such-dir", "MISSING.PDF")
        r, _ = self.printed_run(env={"VESKOR_PROLOGUE": missing, "XDG_CONFIG_HOME": os.path.dirname(missing)})
        lines = r.console.split("\n")
        self.assertIn(missing, lines, "the start messages do not name the prologue file")
        reports = [line for line in lines if missing in line and line != missing]
        self.assertEqual(len(reports), 1, reports)
        self.assertIn(b"CALL RECORD LOG", r.read("PRINTER.OUT"))

    def test_prologue_is_sent_at_the_top_of_every_page(self):
        # From VESKOR_PROLOGUE, and without it from beside the program, named after it.
        base = tempfile.mkdtemp(prefix="veskor-prologue-")
        self._dirs.append(base)
        named = os.path.join(base, "NAMED.PDF")
        with open(named, "wb") as f:
            f.write(PROLOGUE)
        cases = [("VESKOR_PROLOGUE", None, named, {"VESKOR_PROLOGUE": named})]
        for program_name, prologue_name in (("veskor", "veskor.PDF"), ("VESKOR.EXE", "VESKOR.PDF")):
            program = os.path.join(base, program_name)
            shutil.copy2(harness.VESKOR, program)
            with open(os.path.join(base, prologue_name), "wb") as f:
                f.write(PROLOGUE)
            cases.append((program_name, program, os.path.join(base, prologue_name), {"VESKOR_PROLOGUE": ""}))
        for label, program, prologue, env in cases:
            with self.subTest(label):
                r, pages = self.printed_run(env=env, program=program)
                self.assertIn("\n" + prologue + "\n", r.console)
                # Each page begins with a printer reset followed at once by the prologue.
                self.assertEqual(r.read("PRINTER.OUT").count(b"\x1bE" + PROLOGUE), pages)
                self.assertNotIn("printing without", r.console)


    def test_installed_program_looks_in_the_configuration_directories(self):
        # An installed program: nothing beside it, the prologue in the user's
        # configuration ($XDG_CONFIG_HOME/veskor, by default ~/.config/veskor).
        base = tempfile.mkdtemp(prefix="veskor-installed-")
        self._dirs.append(base)
        os.makedirs(os.path.join(base, "usr", "bin"))
        program = os.path.join(base, "usr", "bin", "veskor")
        shutil.copy2(harness.VESKOR, program)
        if os.path.exists("/etc/veskor/veskor.PDF"):
            self.skipTest("/etc/veskor/veskor.PDF is there on this machine")
        config = os.path.join(base, "config")
        home = os.path.join(base, "home")
        for directory in (config, os.path.join(home, ".config")):
            os.makedirs(os.path.join(directory, "veskor"))
            with open(os.path.join(directory, "veskor", "veskor.PDF"), "wb") as f:
                f.write(PROLOGUE + directory.encode())
        cases = [("XDG_CONFIG_HOME", {"XDG_CONFIG_HOME": config, "HOME": home}, config),
                 ("~/.config", {"XDG_CONFIG_HOME": "", "HOME": home}, os.path.join(home, ".config"))]
        for label, env, directory in cases:
            with self.subTest(label):
                env = dict(env, VESKOR_PROLOGUE="")
                r, pages = self.printed_run(env=env, program=program)
                prologue = os.path.join(directory, "veskor", "veskor.PDF")
                self.assertIn("\n" + prologue + "\n", r.console)
                self.assertEqual(r.read("PRINTER.OUT").count(b"\x1bE" + PROLOGUE + directory.encode()), pages)
                self.assertNotIn("printing without", r.console)
        # In none of the places: the message names them all, in the order looked at.
        os.remove(os.path.join(config, "veskor", "veskor.PDF"))
        r, _ = self.printed_run(env={"VESKOR_PROLOGUE": os.path.join(base, "MINE.PDF"), "XDG_CONFIG_HOME": config,
                                     "HOME": home}, program=program)
        looked_for = [os.path.join(base, "MINE.PDF"), program + ".PDF", os.path.join(config, "veskor", "veskor.PDF"),
                      "/etc/veskor/veskor.PDF"]
        self.assertIn("\nPage prologue file not found (looked for %s) - printing without it\n"
                      % ", ".join(looked_for), r.console)


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class NoColourOnATerminal(VeskorTestCase):
    def pane_text(self, env_prefix):
        """The pane (with its escapes) after `veskor --help` ran in an 80x25 tmux pane.
        TERM=linux has colours but no alternate screen, so the drawn screen stays."""
        socket = "veskor-cit-%d-%d" % (os.getpid(), time.monotonic_ns())
        tmux = ["tmux", "-u", "-f", "/dev/null", "-L", socket]
        command = "%s TERM=linux %s --help; printf EXIT=$?; sleep 60" % (env_prefix, shlex.quote(harness.VESKOR))
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                               "sh -c %s" % shlex.quote(command)], check=True)
        try:
            end = time.monotonic() + 15
            while time.monotonic() < end:
                text = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-t", "t"], check=True,
                                      capture_output=True, text=True).stdout
                if "EXIT=" in text:
                    return text
                time.sleep(0.05)
            self.fail("the program never ended in the pane:\n" + text)
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)

    def test_usage_screen_has_no_colours_with_no_color(self):
        coloured = self.pane_text("env -u NO_COLOR")
        self.assertIn("EXIT=0", coloured)
        self.assertIn("Useage  : Veskor", coloured)
        self.assertTrue(colour_params(coloured), "no colours even without NO_COLOR:\n" + coloured)
        plain = self.pane_text("env NO_COLOR=1")
        self.assertIn("EXIT=0", plain)
        self.assertIn("Useage  : Veskor", plain)
        self.assertEqual(colour_params(plain), [])
        # Set but empty, it asks for nothing.
        empty = self.pane_text("env NO_COLOR=")
        self.assertIn("EXIT=0", empty)
        self.assertTrue(colour_params(empty), "no colours with NO_COLOR set empty:\n" + empty)


if __name__ == "__main__":
    unittest.main()
