"""A run is all or nothing: every write failing in turn, kills and interrupts at every
point of a consolidating run.

A preloaded library (fault_shim.c, VESKOR_FAULT_SHIM) counts the calls by which the
program changes files and makes the Nth one fail with ENOSPC or EIO, or stops the
program there with SIGKILL or SIGINT. The run is a consolidating one (KEEP APPEND
over the kept tables of an earlier run). After it the directory must hold the kept
files exactly as before (or, when the run still landed, the files of a complete
run), and a run after it must give exactly the files that uninterrupted runs give.

VESKOR_FAULT_STRIDE=K tries every Kth point only (default 1: every point)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import VeskorTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
SHIM = os.environ.get("VESKOR_FAULT_SHIM", "")
STRIDE = int(os.environ.get("VESKOR_FAULT_STRIDE", "1"))
AREA = ".veskor-run"
ARGS = [SAMPLE, "NOPAUSE", "KEEP", "APPEND"]
SANITIZER_WORDS = ("AddressSanitizer", "runtime error", "LeakSanitizer", "terminate called")


def snapshot(directory):
    """Every file of a run directory but the work area, by name."""
    files = {}
    for name in os.listdir(directory):
        if name != AREA:
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
    return files


class Faults(VeskorTestCase):
    @classmethod
    def setUpClass(cls):
        if not SHIM or not os.path.exists(SHIM):
            raise unittest.SkipTest("the fault library is not built (VESKOR_FAULT_SHIM)")

    def run_in(self, directory, fault_at=None, fault=None, count_file=None):
        env = {"LD_PRELOAD": SHIM,
               # A sanitized build keeps its runtime first in the list all the same.
               "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0:abort_on_error=1"}
        if fault_at is not None:
            env["VESKOR_FAULT_AT"] = str(fault_at)
            env["VESKOR_FAULT"] = fault
        if count_file:
            env["VESKOR_FAULT_COUNT"] = count_file
        return self.run_veskor(ARGS, directory=directory, env=env)

    def copy_of(self, directory):
        copy = tempfile.mkdtemp(prefix="veskor-fault-")
        shutil.rmtree(copy)
        shutil.copytree(directory, copy, symlinks=True)
        self._dirs.append(copy)
        return copy

    def setUp(self):
        super().setUp()
        first = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP"])
        self.assertEqual(first.code, 0, first.console[-300:])
        self.kept_dir = first.dir
        self.kept = snapshot(first.dir)
        # The files one and two uninterrupted consolidating runs give, and how many
        # calls that change files one makes.
        once = self.copy_of(self.kept_dir)
        count_file = os.path.join(tempfile.mkdtemp(prefix="veskor-count-"), "count")
        self._dirs.append(os.path.dirname(count_file))
        r = self.run_in(once, count_file=count_file)
        self.assertEqual(r.code, 0, r.console[-300:])
        with open(count_file) as f:
            self.calls = int(f.read())
        self.once = snapshot(once)
        self.assertNotEqual(self.once, self.kept)
        r = self.run_in(once)
        self.assertEqual(r.code, 0, r.console[-300:])
        self.twice = snapshot(once)

    def assert_sound_end(self, r, where):
        for word in SANITIZER_WORDS:
            self.assertNotIn(word, r.console, where)
        self.assertGreaterEqual(r.code, 0, where)

    def assert_then_complete(self, directory, landed, where):
        """A run after the stopped one undoes what it left and counts once more."""
        again = self.run_in(directory)
        self.assertEqual(again.code, 0, "%s, then: %s" % (where, again.console[-300:]))
        self.assertFalse(os.path.exists(os.path.join(directory, AREA)), where)
        self.assertEqual(snapshot(directory), self.twice if landed else self.once, where)

    def test_every_failing_write_leaves_the_kept_files_as_they_were(self):
        self.assertGreater(self.calls, 50)
        for fault, code in (("ENOSPC", 28), ("EIO", 5)):
            for n in range(1, self.calls + 1, STRIDE):
                where = "%s at call %d of %d" % (fault, n, self.calls)
                d = self.copy_of(self.kept_dir)
                r = self.run_in(d, n, fault)
                self.assert_sound_end(r, where)
                now = snapshot(d)
                if r.code == 0:
                    # The failure came after the run had landed (while its work
                    # area was being removed): the run is complete.
                    self.assertEqual(now, self.once, where)
                    landed = True
                else:
                    self.assertEqual(r.code, code, "%s: %s" % (where, r.console[-300:]))
                    last = r.console.rstrip("\n").splitlines()[-1]
                    self.assertTrue(last.startswith("I/O error %d: " % code) or "cannot be written" in last,
                                    "%s: %s" % (where, last))
                    journal = os.path.join(d, AREA, "JOURNAL")
                    if not os.path.exists(journal):  # else the next run puts them back
                        self.assertEqual(now, self.kept, where)
                    landed = False
                self.assert_then_complete(d, landed, where)

    def test_killed_or_interrupted_anywhere_the_next_run_counts_exactly_once_more(self):
        for fault in ("KILL", "INT"):
            for n in range(1, self.calls + 1, STRIDE):
                where = "%s at call %d of %d" % (fault, n, self.calls)
                d = self.copy_of(self.kept_dir)
                r = self.run_in(d, n, fault)
                self.assert_sound_end(r, where) if r.code >= 0 else None
                if fault == "KILL":
                    self.assertEqual(r.code, -9, where)
                    journal = os.path.exists(os.path.join(d, AREA, "JOURNAL"))
                    landed = not journal and snapshot(d) == self.once
                    if not landed and not journal:
                        # Killed before it began to land its files: nothing was changed.
                        self.assertEqual(snapshot(d), self.kept, where)
                elif r.code == 0:
                    # Interrupted while its files were landing: the landing finished.
                    self.assertEqual(snapshot(d), self.once, where)
                    landed = True
                else:
                    self.assertEqual(r.code, 130, "%s: %s" % (where, r.console[-300:]))
                    self.assertIn("Run interrupted by SIGINT: nothing was changed.", r.console, where)
                    self.assertEqual(snapshot(d), self.kept, where)
                    self.assertFalse(os.path.exists(os.path.join(d, AREA)), where)
                    landed = False
                self.assert_then_complete(d, landed, where)


if __name__ == "__main__":
    unittest.main()
