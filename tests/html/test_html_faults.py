"""The HTML report, the CSV tables and DAYS.DBF are written like every report file:
in the run's work area, landing with the others or not at all. A consolidating run
with HTML and CSV fails (ENOSPC) or is killed at each call that changes a file from
just before its first file of these on to its end: the directory then holds the kept
files exactly as they were, or, when the run still landed, every file of a complete
run; and the run after it gives exactly what two uninterrupted runs give.

The preloaded library of the hardening tests (VESKOR_FAULT_SHIM) counts the calls
and makes the Nth one go wrong. Where the reports to look at begin is found by
killing runs: from the first call of theirs on, a killed run has DAYS.DBF in its
work area (the kept one, taken in first), or its journal, or has landed."""
import concurrent.futures
import os
import shutil
import tempfile
import unittest

from harness import VeskorTestCase, file_contents, run_veskor

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
SHIM = os.environ.get("VESKOR_FAULT_SHIM", "")
AREA = ".veskor-run"
ARGS = [SAMPLE, "NOPAUSE", "KEEP", "APPEND", "HTML", "CSV"]
BEFORE = 3  # calls tried before the first one of the reports to look at


def snapshot(directory):
    return file_contents(directory, skip=(AREA,))


def copy_of(directory):
    copy = tempfile.mkdtemp(prefix="veskor-htmlfault-")
    shutil.rmtree(copy)
    shutil.copytree(directory, copy)
    return copy


def run_in(directory, fault_at=None, fault=None, count_file=None):
    env = {"LD_PRELOAD": SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0:abort_on_error=1"}
    if fault_at is not None:
        env["VESKOR_FAULT_AT"] = str(fault_at)
        env["VESKOR_FAULT"] = fault
    if count_file:
        env["VESKOR_FAULT_COUNT"] = count_file
    return run_veskor(ARGS, directory=directory, env=env)


@unittest.skipUnless(SHIM and os.path.exists(SHIM), "the fault library is not built (VESKOR_FAULT_SHIM)")
class ReportsToLookAtAreAllOrNothing(VeskorTestCase):
    def setUp(self):
        super().setUp()
        first = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP", "HTML", "CSV"])
        self.assertEqual(first.code, 0, first.console[-300:])
        self.kept_dir = first.dir
        self.kept = snapshot(first.dir)
        self.assertIn("DAYS.DBF", self.kept)
        once = copy_of(self.kept_dir)
        self._dirs.append(once)
        count = once + ".count"
        r = run_in(once, count_file=count)
        self.assertEqual(r.code, 0, r.console[-300:])
        with open(count) as f:
            self.calls = int(f.read())
        os.remove(count)
        self.once = snapshot(once)
        self.assertEqual(run_in(once).code, 0)
        self.twice = snapshot(once)
        self.assertNotEqual(self.once["NORTH.HTM"], self.kept["NORTH.HTM"])

    def first_call_of_the_views(self):
        def past(n):
            d = copy_of(self.kept_dir)
            try:
                run_in(d, n, "KILL")
                area = os.path.join(d, AREA)
                return not os.path.isdir(area) or any(
                    os.path.exists(os.path.join(area, name)) for name in ("DAYS.DBF", "JOURNAL", "DONE"))
            finally:
                shutil.rmtree(d, ignore_errors=True)

        low, high = 1, self.calls  # past(high) holds: the run has landed by its last call
        while low < high:
            middle = (low + high) // 2
            if past(middle):
                high = middle
            else:
                low = middle + 1
        return low

    def try_point(self, n, fault):
        """What is wrong after the run failed or was killed at call n; None if nothing."""
        where = "%s at call %d of %d" % (fault, n, self.calls)
        d = copy_of(self.kept_dir)
        try:
            r = run_in(d, n, fault)
            now = snapshot(d)
            journal = os.path.exists(os.path.join(d, AREA, "JOURNAL"))
            if r.code == 0 or (fault == "KILL" and now == self.once and not journal):
                if now != self.once:
                    return where + ": landed, but not as a complete run"
                landed = True
            else:
                if r.code != (28 if fault == "ENOSPC" else -9):
                    return "%s: exit code %d: %s" % (where, r.code, r.console[-300:])
                if not journal and now != self.kept:  # with a journal the next run puts them back
                    changed = sorted(n for n in set(now) | set(self.kept) if now.get(n) != self.kept.get(n))
                    return where + ": the kept files changed: %s" % changed
                landed = False
            again = run_in(d)
            if again.code != 0:
                return "%s, then: %s" % (where, again.console[-300:])
            if snapshot(d) != (self.twice if landed else self.once):
                return where + ", then: not what uninterrupted runs give"
            return None
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def test_a_failure_or_a_kill_at_every_call_of_the_views_and_after(self):
        start = self.first_call_of_the_views()
        self.assertGreater(start, 20)
        self.assertGreater(self.calls - start, 30)  # the views' files and the landing
        points = [(n, fault) for fault in ("ENOSPC", "KILL") for n in range(start - BEFORE, self.calls + 1)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
            problems = [p for p in pool.map(lambda point: self.try_point(*point), points) if p]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
