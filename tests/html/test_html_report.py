"""The HTML report as a file: well formed (balanced tags, by Python's html.parser),
self-contained (no script, nothing to fetch), UTF-8, every table of the text report
with its figures, and texts from the input escaped."""
import os
import unittest

import page_checks
import test_csv_tables as small
from harness import VeskorTestCase, dos

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))


class HtmlReportFile(VeskorTestCase):
    def page_of(self, r, hub):
        self.assertEqual(r.code, 0, r.console[-500:])
        page = r.read(hub + ".HTM").decode("utf-8")  # fails on anything but UTF-8
        problems, tags = page_checks.balance_problems(page)
        self.assertEqual(problems, [])
        self.assertTrue(page.startswith("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"))
        for needed in ('<meta name="viewport" content="width=device-width, initial-scale=1">',
                       "default-src 'none'", "@media print", "<thead>", "<tfoot>"):
            self.assertTrue(needed in page, "the page lacks " + needed)
        for banned in ("<script", "src=", "http://", "https://", "url(", "@import", "<img", "<link", "<iframe"):
            self.assertFalse(banned in page, "the page holds " + banned)
        self.assertNotIn("script", tags)
        return page, tags

    def test_sample_series(self):
        r = self.run_veskor([SAMPLE, "NOPAUSE", "HTML"])
        page, tags = self.page_of(r, "NORTH")
        page_checks.compare_with_text(self, page, r.read("NORTH.TXT").decode("cp437"))
        self.assertEqual(tags["figure"], 11)  # five charts of the reports, six of the traffic
        self.assertEqual(tags["section"], 9)  # seven reports, the traffic, the error log
        # The error log whole, its rules in UTF-8.
        log = r.read("NORTH.ERR").decode("cp437").replace("\r\n", "\n")
        self.assertTrue(log in page, "the error log is not in the page as it is")
        self.assertIn("\u2500" * 58, page)
        self.assertIn("HTML report saved in NORTH.HTM.\n", r.console)
        self.assertFalse(any(n.endswith(".CSV") for n in r.files()), "HTML alone writes CSV tables")

    def test_quiet_changes_only_the_console(self):
        # The same page, tables and kept DAYS.DBF as a watched run; the closing
        # summary of the quiet console still names them.
        args = [SAMPLE, "KEEP", "HTML", "CSV"]
        plain = self.run_veskor(args + ["NOPAUSE"])
        quiet = self.run_veskor(args + ["QUIET"])
        self.assertEqual((plain.code, quiet.code), (0, 0), quiet.console[-500:])
        written = sorted(n for n in plain.files() if n.endswith((".HTM", ".CSV", ".DBF")))
        self.assertIn("NORTH.HTM", written)
        self.assertIn("DAYS.DBF", written)
        self.assertEqual(sorted(quiet.files()), sorted(plain.files()))
        for name in written:
            self.assertEqual(quiet.read(name), plain.read(name), name)
        self.assertLess(len(quiet.console), len(plain.console) // 10)
        self.assertTrue(quiet.console.endswith("HTML report saved in NORTH.HTM.\nCSV tables saved in NORTH-*.CSV.\n"),
                        quiet.console[-300:])

    def test_texts_from_the_input_are_escaped(self):
        r = self.run_veskor(["T", "NOPAUSE", "HTML", "CSV", "START=04/01/93", "END=05/01/93"],
                            files={"T.C00": dos(small.CALLS), "T.L00": dos(small.LOG), "T.T00": dos(small.TRANSFERS)})
        page, _ = self.page_of(r, "HUB")
        self.assertIn("<td>Q&quot;&lt;&amp;&gt;&#39;B</td>", page)
        self.assertIn("<title>Q&quot;&lt;&amp;&gt;&#39;B: 2 calls (OK 1, Failed 1,", page)
        self.assertNotIn(small.HOSTILE, page)
        self.assertIn('<a href="HUB-CALLLOG.CSV">HUB-CALLLOG.CSV</a>', page)
        page_checks.compare_with_text(self, page, r.read("HUB.TXT").decode("cp437"))


if __name__ == "__main__":
    unittest.main()
