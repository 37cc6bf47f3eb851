"""Kept indexes are dBASE III indexes that other xBase readers can use.

A generated series is run with KEEP, then twice more with KEEP APPEND, so that the
kept tables' keys change, move and leave pages on the way (ROUTE's totals above all).
After every run each kept .NDX must pass the page check of ndx_pages.py (every branch
key the last key of its child page, rising keys, one leaf depth, every record of its
table once) and check_kept_ndx.pl (an independent reader walks and searches it).

The generator is named by VESKOR_GENERATOR, or found in tools/ beside the program."""
import os
import struct
import subprocess
import tempfile
import unittest

from harness import VESKOR, VeskorTestCase

import ndx_pages

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_KEPT = os.path.join(HERE, "check_kept_ndx.pl")
GENERATOR = os.environ.get("VESKOR_GENERATOR") or os.path.join(
    os.path.dirname(VESKOR), "tools", "veskor-series-generator")
# Each kept index and the table it belongs to.
TABLE_OF = {"CALL": "CALL", "TRANS": "TRANS", "HUBS": "HUBS", "ROUTE": "ROUTE", "RTOTAL": "ROUTE"}


def record_count(path):
    with open(path, "rb") as f:
        return struct.unpack("<I", f.read(8)[4:8])[0]


class KeptIndexes(VeskorTestCase):
    def generate(self, *options):
        out = tempfile.mkdtemp(prefix="veskor-series-")
        self._dirs.append(out)
        subprocess.run([GENERATOR, "--out", os.path.join(out, "G")] + list(options), check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        return os.path.join(out, "G")

    def check_kept(self, directory, after):
        kept = sorted(name for name in os.listdir(directory) if name.endswith(".NDX"))
        self.assertEqual(kept, sorted(name + ".NDX" for name in TABLE_OF), after)
        for name in kept:
            records = record_count(os.path.join(directory, TABLE_OF[name[:-4]] + ".DBF"))
            self.assertEqual(ndx_pages.check(os.path.join(directory, name), records), [], after)
        perl = subprocess.run(["perl", CHECK_KEPT, directory], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
        if perl.returncode == 77:
            self.skipTest("libdbd-xbase-perl is not installed")
        self.assertEqual(perl.returncode, 0, after + ": " + perl.stdout.decode(errors="replace"))

    def test_keep_then_consolidating_runs_keep_every_index_valid(self):
        for options in (["--calls", "10000", "--days", "3", "--seed", "7"],
                        ["--calls", "3000", "--days", "2", "--seed", "11"]):
            with self.subTest(series=" ".join(options)):
                series = self.generate(*options)
                first = self.run_veskor([series, "NOPAUSE", "KEEP"])
                self.assertEqual(first.code, 0, first.console[-300:])
                self.check_kept(first.dir, "after KEEP")
                for run in (1, 2):
                    r = self.run_veskor([series, "NOPAUSE", "KEEP", "APPEND"], directory=first.dir)
                    self.assertEqual(r.code, 0, r.console[-300:])
                    self.check_kept(first.dir, "after KEEP APPEND %d" % run)


if __name__ == "__main__":
    unittest.main()
