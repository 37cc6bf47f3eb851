"""DAYS.DBF, the per-day table, across runs: made only when HTML or CSV asks for
the traffic per day, kept with KEEP, consolidated under APPEND and erased without
KEEP like the other work tables, kept up to date by runs without the options; and
a run without the new options leaves every file as it was before they existed."""
import datetime
import os
import shutil
import tempfile
import unittest

from harness import VeskorTestCase, dbfread, file_contents

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
NEW_FILES = {"DAYS.DBF", "NORTH.HTM"}


def day_sums(path):
    """(calls, failed, connect, messages, bytes) summed over the records of DAYS.DBF,
    and the days and hours of its records in their order."""
    table = dbfread.DBF(path, load=True)
    sums, slots = [0] * 5, []
    for record in table.records:
        for i, field in enumerate(("CALLS", "FAILED", "CONNECT", "MESSAGES", "BYTES")):
            sums[i] += int(record[field] or 0)
        slots.append((record["DATE"], record["HOUR"]))
    return tuple(sums), slots


SAMPLE_DAYS = (400, 24, 27644, 350, 303860)


@unittest.skipIf(dbfread is None, "python3-dbfread is not installed")
class DayTableAcrossRuns(VeskorTestCase):
    def assertContains(self, page, text):
        self.assertTrue(text in page, "the page does not hold " + text)

    def run_in(self, directory, *options):
        r = self.run_veskor([SAMPLE, "NOPAUSE"] + list(options), directory=directory)
        self.assertEqual(r.code, 0, r.console[-500:])
        return r

    def test_made_kept_consolidated_and_erased(self):
        d = tempfile.mkdtemp(prefix="veskor-days-")
        self._dirs.append(d)
        r = self.run_in(d, "KEEP")
        self.assertFalse(set(r.files()) & NEW_FILES, "a run without the options made a new file")

        self.run_in(d, "KEEP", "HTML")
        sums, slots = day_sums(os.path.join(d, "DAYS.DBF"))
        self.assertEqual(sums, SAMPLE_DAYS)
        # A record per day and hour with traffic, in order; dates as xBase tools read them.
        self.assertEqual(slots, sorted(set(slots)))
        self.assertEqual({day for day, _ in slots}, {datetime.date(93, 1, d) for d in (4, 5, 6)})
        self.assertTrue(all(0 <= hour <= 23 for _, hour in slots), slots)
        self.assertGreater(len(slots), 60)

        # Without the options, a kept DAYS.DBF counts on under APPEND...
        self.run_in(d, "KEEP", "APPEND")
        self.assertEqual(day_sums(os.path.join(d, "DAYS.DBF"))[0], tuple(2 * v for v in SAMPLE_DAYS))
        # ... and the page of the next run shows the consolidated figures.
        r = self.run_in(d, "KEEP", "APPEND", "HTML")
        self.assertEqual(day_sums(os.path.join(d, "DAYS.DBF"))[0], tuple(3 * v for v in SAMPLE_DAYS))
        page = r.read("NORTH.HTM").decode("utf-8")
        self.assertContains(page, '<td>04/01/93</td><td class="num">411</td>')  # 3 x 137
        self.assertContains(page, '<th scope="row">TOTALS</th><td></td><td class="num"></td><td class="num">843</td>')
        self.assertFalse('class="warn"' in page, "the page says the traffic covers less than the reports")

        # Without APPEND it starts again from this run, as the other tables do.
        self.run_in(d, "KEEP")
        self.assertEqual(day_sums(os.path.join(d, "DAYS.DBF"))[0], SAMPLE_DAYS)
        # Without KEEP it goes with them.
        r = self.run_in(d)
        self.assertNotIn("DAYS.DBF", r.files())
        self.assertNotIn("CALL.DBF", r.files())

    def test_append_makes_it_only_when_missing_and_the_page_says_what_it_covers(self):
        d = tempfile.mkdtemp(prefix="veskor-days-")
        self._dirs.append(d)
        self.run_in(d, "KEEP")
        r = self.run_in(d, "KEEP", "APPEND", "HTML")
        self.assertEqual(day_sums(os.path.join(d, "DAYS.DBF"))[0], SAMPLE_DAYS)  # this run's only
        page = r.read("NORTH.HTM").decode("utf-8")
        self.assertContains(page, '<p class="warn">These figures cover 400 of the 800 calls and 350 of the 700 messages')
        # A run without KEEP shows the page, but keeps no table.
        e = tempfile.mkdtemp(prefix="veskor-days-")
        self._dirs.append(e)
        r = self.run_in(e, "HTML")
        self.assertEqual(sorted(r.files()), ["NORTH.ERR", "NORTH.HTM", "NORTH.TXT", "NORTH.WK1"])

    def test_a_name_that_is_no_regular_file_is_refused(self):
        d = tempfile.mkdtemp(prefix="veskor-days-")
        self._dirs.append(d)
        os.symlink("/nonexistent", os.path.join(d, "DAYS.DBF"))
        r = self.run_veskor([SAMPLE, "NOPAUSE"], directory=d)
        self.assertEqual(r.code, 1, r.console[-300:])
        self.assertIn("DAYS.DBF", r.console.splitlines()[-1])
        self.assertEqual(sorted(os.listdir(d)), ["DAYS.DBF"])


class OptionsChangeNothingElse(VeskorTestCase):
    def test_every_other_file_and_console_line_stays(self):
        for options in ([], ["KEEP"], ["KEEP", "PRN"]):
            with self.subTest(options=options):
                plain = self.run_veskor([SAMPLE, "NOPAUSE"] + options)
                both = self.run_veskor([SAMPLE, "NOPAUSE", "HTML", "CSV"] + options)
                self.assertEqual((plain.code, both.code), (0, 0))
                old, new = file_contents(plain.dir), file_contents(both.dir)
                added = sorted(set(new) - set(old))
                self.assertEqual([n for n in added if not n.endswith(".CSV")],
                                 ["DAYS.DBF", "NORTH.HTM"] if "KEEP" in options else ["NORTH.HTM"])
                self.assertEqual(len([n for n in added if n.endswith(".CSV")]), 10)
                for name in old:
                    self.assertEqual(new[name], old[name], name)
                lines = both.console.split("\n")
                self.assertEqual(lines[-3:], ["HTML report saved in NORTH.HTM.", "CSV tables saved in NORTH-*.CSV.", ""])
                self.assertEqual("\n".join(lines[:-3]) + "\n", plain.console)


if __name__ == "__main__":
    unittest.main()
