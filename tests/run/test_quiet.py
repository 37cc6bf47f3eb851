"""QUIET, for runs nobody watches: the console shows the banner and the start
messages, then only what a person must act on (one line per kind of problem with
its count, the lines of an early end or a failure) and the closing summary; it never
waits for a key; every file is written as without QUIET."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import VeskorTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
GENERATOR = os.environ.get("VESKOR_GENERATOR") or os.path.join(
    os.path.dirname(os.environ.get("VESKOR_BIN", "")), "tools", "veskor-series-generator")
WINDOW = ["START=05/01/93", "END=06/01/93"]
OUTPUTS = ("NORTH.TXT", "NORTH.ERR", "NORTH.WK1", "PRINTER.OUT", "CALL.DBF", "CALL.NDX", "TRANS.DBF",
           "ROUTE.DBF", "HUBS.DBF", "MSGTOT.DBF", "RTOTAL.NDX")
HEADING = "Problems met, each kind once with its count:"

# Each kind of problem, and how many there are in a plain run's console.
KINDS = {
    "Record lines with a field missing (ERROR: parsing line)": lambda c: c.count("ERROR: parsing line ("),
    "Incorrect lines in the call record file": lambda c: c.count("ERROR: incorrect line in Call Record file\n"),
    # (A parse message ends without a line end: what follows it is on its line.)
    "Call records dated outside the report window (rejected)": lambda c: len(re.findall(r"Date :[^\n]* rejected\n", c)),
    "MHS log dates that could not be read (Date parse error)": lambda c: c.count("Date parse error\n"),
    "MHS log lines dated outside the report window (Skipping Date)": lambda c: c.count("Skipping Date :"),
    "Log read up to a date past the window (Date beyond range halting)":
        lambda c: c.count("\nDate beyond range halting\n"),
    "Incorrect lines in the transfer record file": lambda c: c.count("ERROR: incorrect line in Transfer Record file"),
    "Transfers without a call in the report window (Skipping)":
        lambda c: c.count("Skipping ") - c.count("Skipping Date :"),
    "More transfers than logged messages, the rest unread (OUT OF RANGE)":
        lambda c: c.count("\nOUT OF RANGE\n"),
    "Pages not printed (Error writing to print device)":
        lambda c: c.count("Error writing to print device\n"),
    # The bells the other problems do not ring.
    "Work table sums that were no number, counted as 0 (bell)":
        lambda c: c.count("\a") - c.count("ERROR: parsing line (") - c.count("Date parse error\n")
        - c.count("ERROR: incorrect line in Call Record file\n") - c.count("ERROR: incorrect line in Transfer Record file")
        - 2 * c.count("Error print file too big !\n"),
}


# Problems whose kind is their own message, which names what it is about.
MESSAGE_KINDS = ("Page prologue file ", "ERROR: Logfile HOST name ", "The worksheet ")


def plain_counts(console):
    """What a quiet run counts, from a plain run's console: kind -> count."""
    found = {kind: count(console) for kind, count in KINDS.items()}
    for line in console.split("\n"):
        if line.startswith(MESSAGE_KINDS):
            kind = line.rstrip(".")
            found[kind] = found.get(kind, 0) + 1
    return {kind: n for kind, n in found.items() if n}


def counted(console):
    """The problem lines of a quiet run's console: kind -> count."""
    lines = console.split("\n")
    if HEADING not in lines:
        return {}
    found = {}
    for line in lines[lines.index(HEADING) + 1:]:
        if not line.startswith("  "):
            break
        kind, _, count = line[2:].rpartition(": ")
        found[kind] = int(count)
    return found


def closing(console):
    """The closing summary: from the line that says where the report went (and the
    error lines before it) to the end."""
    lines = console.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("ERRORS have been") or l.startswith("Report output"))
    return lines[start:]


class QuietRuns(VeskorTestCase):
    def generated(self, calls, damage):
        if not os.path.exists(GENERATOR):
            self.skipTest("the series generator is not built")
        d = tempfile.mkdtemp(prefix="veskor-quiet-series-")
        self._dirs.append(d)
        series = os.path.join(d, "G")
        args = [GENERATOR, "--calls", str(calls), "--days", "3", "--seed", "3", "--dos", "--out", series]
        if damage:
            args += ["--damage", str(damage)]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return series

    def test_same_files_and_one_line_per_kind_with_the_plain_runs_count(self):
        cases = [("damaged, a window", self.generated(20000, 0.05), WINDOW),
                 ("clean, no window", self.generated(20000, 0), []),
                 ("the sample, a window", SAMPLE, WINDOW)]
        for label, series, window in cases:
            with self.subTest(label):
                args = [series, "KEEP", "PRN"] + window
                plain = self.run_veskor(args + ["NOPAUSE"], timeout=300)
                quiet = self.run_veskor(args + ["QUIET"], timeout=300)
                self.assertEqual((plain.code, quiet.code), (0, 0), quiet.console[-500:])
                for name in OUTPUTS:
                    self.assertEqual(quiet.read(name), plain.read(name), name)
                # Every kind the plain run shows, with as many as it shows, and no other.
                want = plain_counts(plain.console)
                self.maxDiff = None
                self.assertEqual(counted(quiet.console), want)
                if label.startswith("damaged"):
                    self.assertGreater(len(want), 8, want)
                self.assertLess(len(quiet.console.encode()), 2048, quiet.console)
                self.assertNotIn("\a", quiet.console)
                # The banner and the start messages, the problems, the closing summary.
                self.assertTrue(quiet.console.startswith(plain.console.split("\n\n")[0] + "\n\n"), quiet.console)
                self.assertIn("Quiet run: only problems, counted by kind, and the summary follow.\n", quiet.console)
                self.assertEqual(closing(quiet.console), closing(plain.console))

    def test_early_ends_show_their_lines_and_the_problems_met_before(self):
        # A log that ends at its header: its lines before the end counted, then the end.
        d = tempfile.mkdtemp(prefix="veskor-quiet-")
        self._dirs.append(d)
        for ext in ("C00", "T00"):
            shutil.copy(SAMPLE + "." + ext, os.path.join(d, "S." + ext))
        with open(os.path.join(d, "S.L00"), "wb") as f:
            f.write(b"not a log\r\nnor this\r\n*  Start: 04-Jan-93 08:00\r\n[Host \"NORTH\"]\r\n")
        plain = self.run_veskor(["S", "NOPAUSE", "START=05/01/93"], directory=d)
        quiet = self.run_veskor(["S", "QUIET", "START=05/01/93"], directory=d)
        self.assertEqual((plain.code, quiet.code), (1, 1))
        end = "ERROR: file S.L00 holds nothing after its header ... aborting.\n"
        self.assertTrue(plain.console.endswith(end) and quiet.console.endswith(end), quiet.console)
        self.assertEqual(counted(quiet.console), {
            "Call records dated outside the report window (rejected)": KINDS[
                "Call records dated outside the report window (rejected)"](plain.console),
            "Lines before the log's start line (probably not a MHS log file)": 2})
        # A missing file: the start messages and the line, as without QUIET.
        plain = self.run_veskor(["NOSUCH", "NOPAUSE"])
        quiet = self.run_veskor(["NOSUCH", "QUIET"])
        self.assertEqual(quiet.code, 1)
        self.assertEqual(quiet.console.replace(
            "Quiet run: only problems, counted by kind, and the summary follow.\n", ""),
            plain.console.replace("Program will not pause for user input.\n", ""))

    def test_a_failing_table_shows_no_window_only_the_line_the_run_ends_with(self):
        first = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP"])
        self.assertEqual(first.code, 0)
        with open(first.path("CALL.DBF"), "wb") as f:
            f.write(b"hello, world\r\n" * 10)
        plain = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP", "APPEND"], directory=first.dir)
        self.assertIn("Table error 157", plain.console)
        quiet = self.run_veskor([SAMPLE, "QUIET", "KEEP", "APPEND"], directory=first.dir)
        self.assertEqual((plain.code, quiet.code), (1, 1))
        self.assertNotIn("Table error", quiet.console)
        self.assertNotIn("\u2554", quiet.console)  # the window's frame
        last = "ERROR: table error 157 (Not a dBASE III table) on CALL.DBF"
        self.assertTrue(quiet.console.splitlines()[-1].startswith(last), quiet.console[-500:])
        self.assertLess(len(quiet.console.encode()), 2048, quiet.console)

    def test_on_a_terminal_it_never_waits_not_even_for_the_host_mismatch(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        d = tempfile.mkdtemp(prefix="veskor-quiet-tmux-")
        self._dirs.append(d)
        for ext in ("C00", "T00"):
            shutil.copy(SAMPLE + "." + ext, os.path.join(d, "NORTH." + ext))
        with open(SAMPLE + ".L00", "rb") as f:
            log = f.read().replace(b'[Host "NORTH"]', b'[Host "SOUTH"]', 1)
        with open(os.path.join(d, "NORTH.L00"), "wb") as f:
            f.write(log)
        socket = "veskor-quiet-%d" % os.getpid()
        tmux = ["tmux", "-u", "-f", "/dev/null", "-L", socket]
        # Neither NOPAUSE nor a key: every pause and the mismatch would wait without QUIET.
        command = "cd %s && TERM=xterm %s NORTH QUIET; printf EXIT=$?; sleep 60" % (
            shlex.quote(d), shlex.quote(os.environ["VESKOR_BIN"]))
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t", command], check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        text = ""
        deadline = time.monotonic() + 30
        while "EXIT=" not in text and time.monotonic() < deadline:
            time.sleep(0.1)
            text = subprocess.run(tmux + ["capture-pane", "-p", "-J", "-t", "t"], capture_output=True,
                                  text=True).stdout
        self.assertIn("EXIT=0", text, "the run waited:\n" + text)
        self.assertIn("ERROR: Logfile HOST name (SOUTH) does not match Call Rec. file name (NORTH): 1", text)
        self.assertIn("Report output saved in NORTH.TXT and NORTH.WK1.", text)
        self.assertTrue(os.path.exists(os.path.join(d, "NORTH.TXT")))


if __name__ == "__main__":
    unittest.main()
