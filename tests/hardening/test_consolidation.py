"""Consolidating one series N times adds exactly the same figures every time, also
past the sizes of 16- and 32-bit counters and of the tables' field widths.

The series is small but its figures are large: 70,000 calls of one host (a count
past 65535 after the first run), sessions of 70,500 seconds, message sizes of
900,000,000 bytes and transfers of 999,999,999 bytes (sums past 2^31 and past the
nine digits of their fields). Run with KEEP, then KEEP APPEND twice more, in one
directory: every integer of every report grows by the same step from each run to
the next, the percentages and averages stay, and the kept tables hold the
consolidated figures whole."""
import os
import re
import unittest

from harness import VeskorTestCase, dbfread, dos

RUNS = 3
CALLS_OF_SOUTH = 70000


def series():
    calls = ["0,HQ.C00,HQ,1234,5,02/03/95,480"]
    for i in range(CALLS_OF_SOUTH):
        # Ten minutes apart over the days of March: no gap long enough to be a hang.
        day, minute = divmod(i // 10, 1440)
        calls.append("1,x,%02d/03/95,%d,O,S%d,SOUTH,5555,2,x,70500,30000,40000,1,9600,%d"
                     % (2 + day % 25, minute, i, i % 3))
    calls.append("1,x,28/03/95,1000,A,E1,EAST,7777,2,x,50,10,20,1,2400,0")
    log = ["*  Start: 27-Feb-95 07:00:00", '[Host "HQ"]']
    for i in range(6):
        log += ["* 02-Mar-95 09:%02d:00" % i,
                "Mail from host SOUTH (S%d)" % i,
                "Message from bob%d@south" % (i % 2),
                "   to   ann@hq",
                "Mail from host EAST queue",
                "Message Size 900000000 bytes, %d Attach" % (i % 3)]
    log.append("* 28-Mar-95 12:00:00 Stop: end of session")
    transfers = ["0,HQ.T00,HQ,1234,5,02/03/95,480"]
    for i in range(5):
        transfers.append("3,S%d,x,12,%s,999999999,%d,%d" % (i, "IO"[i % 2], i % 2, (0, 1, 255)[i % 3]))
    return {"HQ.C00": dos("\n".join(calls) + "\n"), "HQ.L00": dos("\n".join(log) + "\n"),
            "HQ.T00": dos("\n".join(transfers) + "\n")}


def report_runs(text, runs):
    """The text report of `runs` runs appended one after the other, as lists of lines."""
    lines = text.decode("cp437").splitlines()
    size = len(lines) // runs
    assert size * runs == len(lines), "the runs' reports differ in length"
    return [lines[k * size:(k + 1) * size] for k in range(runs)]


def unequal_steps(runs):
    """Where a figure does not grow by the same step from every run to the next (or, for
    one with a decimal point, does not stay the same from the second run on)."""
    found = []
    number = re.compile(r"\d+(?:\.\d+)?")
    for at, lines in enumerate(zip(*runs)):
        if len(set(lines)) == 1:
            continue
        figures = [number.findall(line) for line in lines]
        texts = [number.sub("#", line).replace(" ", "") for line in lines]
        if len(set(texts)) != 1:
            found.append("line %d: %r" % (at + 1, lines))
            continue
        for column in zip(*figures):
            if "." in column[0]:
                if len(set(column[1:])) != 1:
                    found.append("line %d: %s" % (at + 1, " ".join(column)))
                continue
            values = [int(v) for v in column]
            steps = {b - a for a, b in zip(values, values[1:])}
            if len(steps) != 1:
                found.append("line %d: %s" % (at + 1, " ".join(column)))
    return found


class Consolidation(VeskorTestCase):
    def test_every_run_adds_the_same_figures(self):
        files = series()
        first = self.run_veskor(["HQ", "NOPAUSE", "KEEP"], files=files, timeout=600)
        self.assertEqual(first.code, 0, first.console[-500:])
        for _ in range(RUNS - 1):
            r = self.run_veskor(["HQ", "NOPAUSE", "KEEP", "APPEND"], directory=first.dir, timeout=600)
            self.assertEqual(r.code, 0, r.console[-500:])
        runs = report_runs(first.read("HQ.TXT"), RUNS)
        self.assertEqual(unequal_steps(runs), [])
        # The figures this series was made to push past the old limits, as shown.
        last = "\n".join(runs[-1])
        self.assertRegex(last, r"SOUTH +\|[^|]*\|[^|]*\| *%d\|" % (RUNS * CALLS_OF_SOUTH))
        self.assertIn(str(RUNS * 6 * 900000000), last)  # bytes received
        self.assertIn(str(RUNS * 5 * 999999999), last)  # bytes transferred

    @unittest.skipIf(dbfread is None, "python3-dbfread is not installed")
    def test_kept_tables_hold_the_consolidated_figures_whole(self):
        files = series()
        first = self.run_veskor(["HQ", "NOPAUSE", "KEEP"], files=files, timeout=600)
        self.assertEqual(first.code, 0, first.console[-500:])
        r = self.run_veskor(["HQ", "NOPAUSE", "KEEP", "APPEND"], directory=first.dir, timeout=600)
        self.assertEqual(r.code, 0, r.console[-500:])
        calls = {row["HOST"]: row for row in dbfread.DBF(first.path("CALL.DBF"))}
        south = calls["SOUTH"]
        self.assertEqual(south["ORIGINATE"], 2 * CALLS_OF_SOUTH)
        self.assertEqual(south["TOT_DURAT"], 2 * CALLS_OF_SOUTH * 70500)
        self.assertEqual(south["RES0"] + south["RES1"] + south["RES2"], 2 * CALLS_OF_SOUTH)
        (totals,) = list(dbfread.DBF(first.path("MSGTOT.DBF")))
        self.assertEqual(totals["BYTES_REC"], 2 * 6 * 900000000)
        self.assertEqual(totals["ALL"], 2 * 6)
        trans = list(dbfread.DBF(first.path("TRANS.DBF")))
        self.assertEqual(sum(row["BYTES"] for row in trans), 2 * 5 * 999999999)


if __name__ == "__main__":
    unittest.main()
