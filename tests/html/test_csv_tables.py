"""The CSV tables against the text report: read back with Python's csv module they
give exactly the figures of the .TXT tables, for the sample series and for
generated ones (clean and damaged); they are RFC 4180 (CR LF, quoting) in UTF-8;
and the traffic per day and per hour adds up to the reports' totals, per day and
hour exactly as a small series dates its calls and messages."""
import csv
import io
import os
import subprocess
import tempfile
import unittest

import text_tables
from harness import VESKOR, VeskorTestCase, dos

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
GENERATOR = os.environ.get("VESKOR_GENERATOR") or os.path.join(
    os.path.dirname(VESKOR), "tools", "veskor-series-generator")

# Per report: the CSV of its first table (None: it has none) and of its items and
# figures (None: it has none); the table rows after the first table are items.
FILES = [("CALL RECORD LOG", "CALLLOG", "CALLSUM"), ("HOST CALL STATS", "HOSTSTAT", None),
         ("MESSAGE TOTAL REPORT", None, "MSGTOTAL"), ("MESSAGES BY HOST", "MSGHOST", None),
         ("MAIL ROUTING STATS", "ROUTING", None), ("TOP 20 USERS", "TOPUSERS", None),
         ("TRANSFER RECORD LOG", "TRANSFER", None)]
HEADERS = {
    "CALLLOG": ["Host", "Connect", "SMF", "#Out", "#Ans", "#OK", "#FAIL", "#PART", "#FATL", "#UNKN"],
    "CALLSUM": ["Section", "Item", "Count"],
    "HOSTSTAT": ["Host", "Speed", "Tot.Time", "In.Time", "Out.Time", "%Fail", "Tot.Calls", "Ave.Setup"],
    "MSGTOTAL": ["Section", "Item", "Count"],
    "MSGHOST": ["Host", "Msg.Sent", "Msg.Rec"],
    "ROUTING": ["User", "Host", "Totals", "#Sent", "#Rec"],
    "TOPUSERS": ["User", "Host", "Totals", "#Sent", "#Rec"],
    "TRANSFER": ["Host", "#In", "#Out", "Bytes", "#Attach", "#OK", "#Fail", "#Part."],
    "DAYS": ["Date", "Calls", "Failed", "Connect", "Messages", "Bytes"],
    "HOURS": ["Hour", "Calls", "Failed", "Connect", "Messages", "Bytes"],
}


def read_csv(result, hub, stem):
    """The rows of [hub]-STEM.CSV, after checking that it is RFC 4180 in UTF-8."""
    data = result.read("%s-%s.CSV" % (hub, stem))
    text = data.decode("utf-8")  # fails on anything but UTF-8
    assert data.count(b"\n") == data.count(b"\r\n"), stem + ": a line end that is not CR LF"
    assert data.endswith(b"\r\n"), stem + ": the last line has no line end"
    return list(csv.reader(io.StringIO(text, newline=""), strict=True))


class CsvTestCase(VeskorTestCase):
    def assertSameFigures(self, text_rows, csv_rows, what):
        self.assertEqual(len(csv_rows), len(text_rows), what + ": row count")
        for text_row, csv_row in zip(text_rows, csv_rows):
            self.assertEqual(text_tables.figures_of_row(csv_row), text_tables.figures_of_row(text_row),
                             "%s: %r against %r" % (what, csv_row, text_row))
            for cell in csv_row:
                self.assertEqual(cell, cell.strip(), what + ": a padded field")

    def check_against_text(self, result, hub="NORTH"):
        """Every CSV table of the run has the figures of the last run's reports in
        the text report; returns the CSV rows by stem."""
        text = result.read(hub + ".TXT").decode("cp437")
        reports = text_tables.reports(text)[-len(FILES):]
        self.assertEqual([r[0] for r in reports], [f[0] for f in FILES])
        rows = {}
        for (title, tables, figures), (_, table_stem, items_stem) in zip(reports, FILES):
            item_tables = tables
            if table_stem:
                found = read_csv(result, hub, table_stem)
                self.assertEqual(found[0], HEADERS[table_stem], table_stem)
                self.assertSameFigures(tables[0] if tables else [], found[1:], table_stem)
                rows[table_stem] = found
                item_tables = tables[1:]
            if items_stem:
                found = read_csv(result, hub, items_stem)
                self.assertEqual(found[0], HEADERS[items_stem], items_stem)
                want = [[label, value] for label, value in figures]
                want += [row[:2] for table in item_tables for row in table]
                self.assertEqual([row[1:] for row in found[1:]], want, items_stem)
                rows[items_stem] = found
        for stem in ("DAYS", "HOURS"):
            rows[stem] = read_csv(result, hub, stem)
            self.assertEqual(rows[stem][0], HEADERS[stem], stem)
        return rows

    def check_traffic_totals(self, rows):
        """DAYS and HOURS add up to their TOTALS rows, and those to the reports'."""
        for stem in ("DAYS", "HOURS"):
            body, totals = rows[stem][1:-1], rows[stem][-1]
            self.assertEqual(totals[0], "TOTALS", stem)
            sums = [sum(int(r[i]) for r in body) for i in range(1, 6)]
            self.assertEqual([int(v) for v in totals[1:]], sums, stem)
        self.assertEqual(len(rows["HOURS"]), 1 + 24 + 1 + (1 if rows["HOURS"][-2][0] == "" else 0))
        calls, failed, connect, messages, nbytes = (int(v) for v in rows["DAYS"][-1][1:])
        log_totals = rows["CALLLOG"][-1]
        self.assertEqual(log_totals[0], "TOTALS")
        self.assertEqual(calls, int(log_totals[3]) + int(log_totals[4]))
        self.assertEqual(failed, int(log_totals[6]))
        self.assertEqual(connect, sum(int(r[2]) for r in rows["HOSTSTAT"][1:]))
        items = {row[1]: int(row[2]) for row in rows["MSGTOTAL"][1:]}
        self.assertEqual(messages, items["All"])
        self.assertEqual(nbytes, items["Bytes-Rec."])

    def generate(self, directory, *options):
        base = os.path.join(directory, "GEN")
        subprocess.run([GENERATOR, "--out", base] + list(options), check=True, stdout=subprocess.DEVNULL)
        return base


class CsvAgainstText(CsvTestCase):
    def test_sample_series(self):
        r = self.run_veskor([SAMPLE, "NOPAUSE", "CSV"])
        self.assertEqual(r.code, 0, r.console[-500:])
        rows = self.check_against_text(r)
        self.check_traffic_totals(rows)
        self.assertEqual(rows["CALLLOG"][-1], ["TOTALS", "", "", "281", "119", "347", "24", "14", "1", "14"])
        self.assertEqual(rows["DAYS"][1:],
                         [["04/01/93", "137", "9", "9651", "119", "56319"],
                          ["05/01/93", "126", "9", "8479", "114", "108235"],
                          ["06/01/93", "137", "6", "9514", "117", "139306"],
                          ["TOTALS", "400", "24", "27644", "350", "303860"]])
        names = sorted(n for n in r.files() if n.endswith(".CSV"))
        self.assertEqual(names, sorted("NORTH-%s.CSV" % s for s in HEADERS))
        self.assertNotIn("NORTH.HTM", r.files())  # CSV alone writes no page
        self.assertIn("CSV tables saved in NORTH-*.CSV.\n", r.console)

    @unittest.skipUnless(os.path.exists(GENERATOR), "the series generator is not built")
    def test_generated_series_clean_and_damaged(self):
        for options in (["--calls", "4000", "--days", "9", "--seed", "11"],
                        ["--calls", "3000", "--days", "6", "--seed", "5", "--damage", "0.05", "--dos"]):
            with self.subTest(options=options):
                d = tempfile.mkdtemp(prefix="veskor-csv-")
                self._dirs.append(d)
                base = self.generate(d, *options)
                r = self.run_veskor([base, "NOPAUSE", "CSV", "KEEP"], directory=d)
                self.assertEqual(r.code, 0, r.console[-500:])
                self.check_traffic_totals(self.check_against_text(r))
                # Consolidated: a second run under APPEND shows the sums of both.
                first = read_csv(r, "NORTH", "DAYS")
                r2 = self.run_veskor([base, "NOPAUSE", "CSV", "KEEP", "APPEND"], directory=d)
                self.assertEqual(r2.code, 0, r2.console[-500:])
                rows = self.check_against_text(r2)
                self.check_traffic_totals(rows)
                self.assertEqual(rows["DAYS"][1:], [[r[0]] + [str(2 * int(v)) for v in r[1:]] for r in first[1:]])


# A small series: hub HUB, calls on two days (one before the report window, one with
# a start time that names no hour), a host whose name needs quoting and escaping.
HOSTILE = 'Q"<&>\'B'
CALLS = ("0,T.C00,HUB,1234,2,04/01/93,0\n"
         "1,1,03/01/93,600,O,0001,EARLY,1,2,0,100,0,0,1,9600,0\n"
         "1,1,04/01/93,5,O,0002,%s,1,2,0,100,10,20,1,9600,0\n"
         "1,1,04/01/93,65,A,0003,%s,1,2,0,50,0,0,1,9600,2\n"
         "1,1,04/01/93,70,O,0004,OTHER,1,2,0,9999,0,0,1,9600,2\n"
         "1,1,05/01/93,1439,O,0005,OTHER,1,2,0,40,0,0,1,9600,1\n"
         "1,1,05/01/93,2000,O,0006,OTHER,1,2,0,30,0,0,1,9600,0\n") % (HOSTILE, HOSTILE)
LOG = ("*  Start: 04-Jan-93 00:00:00\n[Host \"HUB\"]\n"
       "* 03-Jan-93 10:00:00\n"
       "Mail from host OTHER (S1)\n  Message from a@other\n      to   b@hub\n"
       "* 04-Jan-93 01:30:00\n"
       "Mail from host OTHER (S2)\n  Message from a@other\n      to   b@hub\n  Message from c@other\n      to   b@hub\n"
       "* 05-Jan-93 23:10:00  Mail from host OTHER queue 1\n"
       "  Message 1 Size 700 bytes, 0 Attachments\n  Message 2 Size 300 bytes, 1 Attachments\n"
       "* 05-Jan-93 23:50:00  Log closed\n")
TRANSFERS = "0,T.T00,HUB,1234,2,04/01/93,0\n3,0002,00EC2C9B,1,I,3310,0,0\n"


class TrafficOfASmallSeries(CsvTestCase):
    def test_calls_and_messages_by_day_and_hour(self):
        r = self.run_veskor(["T", "NOPAUSE", "CSV", "START=04/01/93", "END=05/01/93"],
                            files={"T.C00": dos(CALLS), "T.L00": dos(LOG), "T.T00": dos(TRANSFERS)})
        self.assertEqual(r.code, 0, r.console[-500:])
        rows = self.check_against_text(r, hub="HUB")
        self.check_traffic_totals(rows)
        self.assertEqual(rows["DAYS"][1:], [["04/01/93", "3", "2", "150", "2", "0"],
                                             ["05/01/93", "2", "0", "70", "0", "1000"],
                                             ["TOTALS", "5", "2", "220", "2", "1000"]])
        hours = {row[0]: row[1:] for row in rows["HOURS"][1:]}
        self.assertEqual(hours["0"], ["1", "0", "100", "0", "0"])
        self.assertEqual(hours["1"], ["2", "2", "50", "2", "0"])  # the session error adds no time
        self.assertEqual(hours["23"], ["1", "0", "40", "0", "1000"])
        self.assertEqual(hours[""], ["1", "0", "30", "0", "0"])  # minute 2000 names no hour
        # The host that needs quoting reads back whole.
        self.assertIn([HOSTILE, "Remote", "2", "1", "1", "1", "1", "0", "0", "0"], rows["CALLLOG"])
        raw = r.read("HUB-CALLLOG.CSV").decode("utf-8")
        self.assertIn('"Q""<&>\'B",Remote,', raw)


if __name__ == "__main__":
    unittest.main()
