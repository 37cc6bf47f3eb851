"""Whole runs over a small consistent series of the hub NORTH (call, log and transfer
files written for it), checked against the report and error log written by hand in
golden/, and the consolidation of two series with KEEP and APPEND."""
import os
import struct
import unittest

from harness import VeskorTestCase, dbfread, dos


HERE = os.path.dirname(os.path.abspath(__file__))

CALLS_A = """0,NORTH.C00,NORTH,1234,2,04/01/93,480
1,x,04/01/93,600,O,S1,SOUTH,5555,2,x,100,30,40,1,9600,0
1,x,04/01/93,620,A,S2,EAST,7777,2,x,50,10,20,1,2400,0
1,x,05/01/93,630,O,S3,SOUTH,5555,2,x,5000,10,10,1,9600,2
"""
LOG_A = """*  Start: MHS log
[Host "NORTH"]
* 04-Jan-93 09:00
Routing messages:
Routing msg from ALICE@NORTH
 -> BOB@SOUTH
 -> CAROL@EAST
 -> DAVE@EAST Unknown user
* 05-Jan-93 10:00
Mail from host SOUTH (S1)
Message from BOB@SOUTH
 to   ALICE@NORTH
Mail from host EAST queue
Message Size 1200 bytes, 1 Attach
Message from CAROL@EAST
 to   ALICE@NORTH
* 05-Jan-93 18:00 Stop: end of log
"""
# S9 has no session; S3 is the session with the error mark, but SOUTH already has
# its TRANS row by then.
TRANSFERS_A = """0,NORTH.T00,NORTH,1234,2,04/01/93,480
3,S1,x,12,I,1000,0,0
3,S1,x,8,O,500,2,0
3,S2,x,20,I,300,1,1
3,S9,x,1,I,1,0,0
3,S3,x,5,O,100,0,255
"""

# The second series of the same hub: only hosts that have calls in it get messages,
# and every host's first transfer has no attachment, so that its counts add up the
# same whether or not the tables of the first series are there.
CALLS_B = """0,SECOND.C00,NORTH,1234,4,06/01/93,480
1,x,06/01/93,600,O,S1,SOUTH,5555,2,x,200,50,60,1,9600,0
1,x,06/01/93,700,A,W1,WEST,8888,2,x,80,20,30,1,4800,1
"""
LOG_B = """*  Start: MHS log
[Host "NORTH"]
* 06-Jan-93 11:00
Mail from host WEST (W1)
Message from ERIN@WEST
 to   ALICE@NORTH
Routing messages:
Routing msg from ALICE@NORTH
 -> BOB@SOUTH
* 06-Jan-93 12:00 Stop: end of log
"""
TRANSFERS_B = """0,SECOND.T00,NORTH,1234,4,06/01/93,480
3,S1,x,30,O,700,0,0
3,W1,x,15,I,250,0,1
"""

SERIES_A = {"NORTH.C00": dos(CALLS_A), "NORTH.L00": dos(LOG_A), "NORTH.T00": dos(TRANSFERS_A)}
SERIES_B = {"SECOND.C00": dos(CALLS_B), "SECOND.L00": dos(LOG_B), "SECOND.T00": dos(TRANSFERS_B)}

KEPT_TABLES = ["CALL.DBF", "HUBS.DBF", "MSGTOT.DBF", "ROUTE.DBF", "TRANS.DBF",
               "CALL.NDX", "HUBS.NDX", "ROUTE.NDX", "RTOTAL.NDX", "TRANS.NDX"]
OUTPUTS = ["NORTH.ERR", "NORTH.TXT", "NORTH.WK1"]


def golden(name):
    with open(os.path.join(HERE, "golden", name), encoding="utf-8") as f:
        return dos(f.read())


REPORT_TITLES = ["CALL RECORD LOG", "HOST CALL STATS", "MESSAGE TOTAL REPORT", "MESSAGES BY HOST",
                 "MAIL ROUTING STATS", "TOP 20 USERS", "TRANSFER RECORD LOG"]


def report_counts(text):
    """The counts of the report lines of one run: {(report, label parts): [counts]}.
    Only values that add up over runs are taken: not the session version of CALL
    RECORD LOG, the Known-Hosts block, the speed, %Fail and Ave.Setup."""
    counts = {}
    title = None
    known_hosts = False
    for line in text.decode("cp437").split("\r\n"):
        if line.startswith(" " * 29) and line.strip() in REPORT_TITLES:
            title = line.strip()
        if line == "Known-Hosts":
            known_hosts = True
        if line == "Call-Totals":
            known_hosts = False
        if "|" not in line or title is None or known_hosts:
            continue
        parts = line.split("|")
        if title == "CALL RECORD LOG" and len(parts) == 10:
            del parts[2]
        if title == "HOST CALL STATS":
            key, values = (parts[0],), [int(parts[i]) for i in (2, 3, 4, 6)]
        else:
            key = tuple(p.strip() for p in parts if not p.strip().lstrip("-").isdigit())
            values = [int(p) for p in parts if p.strip().lstrip("-").isdigit()]
        key = (title,) + key
        assert key not in counts, key
        counts[key] = values
    return counts


def dbf_header(path):
    with open(path, "rb") as f:
        data = f.read()
    count, header_len, record_len = struct.unpack("<IHH", data[4:12])
    return data, count, header_len, record_len


class TransferRunsTest(VeskorTestCase):
    def assert_golden_outputs(self, result):
        self.assertEqual(result.code, 0, result.console)
        self.assertEqual(result.read("NORTH.TXT"), golden("NORTH.TXT"))
        self.assertEqual(result.read("NORTH.ERR"), golden("NORTH.ERR"))

    def test_whole_run_with_nopause(self):
        result = self.run_veskor(["NORTH", "NOPAUSE"], files=SERIES_A)
        self.assert_golden_outputs(result)
        self.assertNotIn("press any key", result.console)
        self.assertIn("Skipping S9", result.console)
        self.assertEqual(result.files(), sorted(list(SERIES_A) + OUTPUTS))

    def test_whole_run_pausing_with_no_terminal(self):
        result = self.run_veskor(["NORTH"], files=SERIES_A, timeout=60)
        self.assert_golden_outputs(result)
        self.assertIn("Report complete ... press any key to continue", result.console)

    def test_whole_run_printed(self):
        files = dict(SERIES_A, PROLOGUE=b"<prologue>")
        result = self.run_veskor(["NORTH", "NOPAUSE", "PRN"], files=files,
                                 env={"VESKOR_PROLOGUE": "PROLOGUE"})
        self.assert_golden_outputs(result)
        self.assertIn("Please wait ... printing ERROR LOG FILE", result.console)
        printed = result.read("PRINTER.OUT")
        # The transfer report and then the error log, each on pages of their own.
        expected_order = [b"TRANSFER RECORD LOG", b"TOTALS    |     2|     2|        1900|",
                          b"\x0c", b"\x1bE<prologue>", b"ERROR LOG FILE",
                          b"VESKOR has recorded the following ERRORS, which are",
                          b"recorded in the file NORTH.ERR.)",
                          b"UNKNOWN USER IN (UNDELIVERABLE) MESSAGE: ",
                          b"ALICE@NORTH to DAVE@EAST on 04-Jan-93 at 09:00",
                          b"1 SESSION ERRORS DETECTED.",
                          b"times and are probably MHS internal calculation errors.", b"\xc4" * 58, b"\x0c"]
        at = 0
        for piece in expected_order:
            found = printed.find(piece, at)
            self.assertNotEqual(found, -1, piece)
            at = found + len(piece)
        self.assertNotIn(b"ERRORS have been detected", printed)
        self.assertNotIn(b"No errors detected", printed)

    def test_keep_leaves_the_work_tables_but_session(self):
        result = self.run_veskor(["NORTH", "NOPAUSE", "KEEP"], files=SERIES_A)
        self.assert_golden_outputs(result)
        self.assertEqual(result.files(), sorted(list(SERIES_A) + OUTPUTS + KEPT_TABLES))

    @unittest.skipIf(dbfread is None, "python3-dbfread is not installed")
    def test_append_consolidates_two_series(self):
        first = self.run_veskor(["NORTH", "NOPAUSE", "KEEP"], files=SERIES_A)
        self.assert_golden_outputs(first)
        alone = self.run_veskor(["SECOND", "NOPAUSE"], files=SERIES_B)
        self.assertEqual(alone.code, 0, alone.console)
        second = self.run_veskor(["SECOND", "NOPAUSE", "KEEP", "APPEND"], files=SERIES_B,
                                 directory=first.dir)
        self.assertEqual(second.code, 0, second.console)

        # The text report and the error log go on after the first run's contents.
        txt = second.read("NORTH.TXT")
        self.assertTrue(txt.startswith(golden("NORTH.TXT")))
        self.assertEqual(second.read("NORTH.ERR"),
                         golden("NORTH.ERR") + b"VESKOR ERROR FILE: No errors detected.\r\n")

        # Every count of the second run's reports is the sum of the two series' counts.
        counts_a = report_counts(golden("NORTH.TXT"))
        counts_b = report_counts(alone.read("NORTH.TXT"))
        consolidated = report_counts(txt[len(golden("NORTH.TXT")):])
        self.assertEqual(set(consolidated), set(counts_a) | set(counts_b))
        for key, values in consolidated.items():
            a = counts_a.get(key, [0] * len(values))
            b = counts_b.get(key, [0] * len(values))
            self.assertEqual(values, [x + y for x, y in zip(a, b)], key)
        self.assertEqual(consolidated[("TRANSFER RECORD LOG", "TOTALS")], [3, 3, 2850, 1, 3, 1, 2])

        def table(name):
            return list(dbfread.DBF(second.path(name), char_decode_errors="strict"))

        msgtot = table("MSGTOT.DBF")
        self.assertEqual(len(msgtot), 1)
        self.assertEqual((msgtot[0]["ALL"], msgtot[0]["SENT"], msgtot[0]["RECEIVED"]), (7, 4, 3))
        trans = dbfread.DBF(second.path("TRANS.DBF"))
        self.assertEqual(trans.field_names, ["HOST", "DURATION", "INBOUND", "OUTBOUND", "BYTES", "ATTACH",
                                             "RES0", "RES1", "RES255"])
        rows = {r["HOST"]: [r[f] for f in trans.field_names[1:]] for r in trans}
        self.assertEqual(rows, {
            "EAST": [20, 1, None, 300, 0, None, 1, None],
            "SOUTH": [55, 1, 3, 2300, 1, 3, None, 1],
            "WEST": [15, 1, None, 250, 0, None, 1, None],
        })
        self.assertFalse(second.exists("SESSION.DBF"))

    def test_closing_lines_name_the_files_written_for_an_unsafe_hub_name(self):
        # The hub name "A/B" cannot name a file in the current directory: the report
        # files are A_B.*, and the closing lines and the printed error log say so.
        files = {
            "NORTH.C00": dos(CALLS_A.replace("NORTH.C00,NORTH,", "NORTH.C00,A/B,", 1)),
            "NORTH.L00": dos(LOG_A.replace('[Host "NORTH"]', '[Host "A/B"]')),
            "NORTH.T00": dos(TRANSFERS_A.replace("NORTH.T00,NORTH,", "NORTH.T00,A/B,", 1)),
            "PROLOGUE": b"",
        }
        result = self.run_veskor(["NORTH", "NOPAUSE", "PRN"], files=files, env={"VESKOR_PROLOGUE": "PROLOGUE"})
        self.assertEqual(result.code, 0, result.console)
        self.assertTrue({"A_B.TXT", "A_B.ERR", "A_B.WK1"} <= set(result.files()), result.files())
        txt = result.read("A_B.TXT").split(b"\r\n")
        self.assertIn(b"ERRORS written to the error log file A_B.ERR.", txt)
        self.assertIn(b"Report output saved in A_B.TXT and A_B.WK1.", txt)
        self.assertIn(b"recorded in the file A_B.ERR.)", result.read("PRINTER.OUT"))

    def test_invalid_transfer_header_leaves_the_kept_files_as_they_were(self):
        first = self.run_veskor(["NORTH", "NOPAUSE", "KEEP"], files=SERIES_A)
        self.assertEqual(first.code, 0, first.console)
        before = {name: first.read(name) for name in first.files()}
        with open(first.path("NORTH.T00"), "wb") as f:
            f.write(dos(TRANSFERS_A.replace("0,NORTH.T00", "1,NORTH.T00", 1)))
        before["NORTH.T00"] = first.read("NORTH.T00")
        result = self.run_veskor(["NORTH", "NOPAUSE", "KEEP", "APPEND"], directory=first.dir)
        self.assertEqual(result.code, 1, result.console)
        self.assertTrue(result.console.endswith("ERROR: file MHS Log File is invalid ... aborting.\n"),
                        result.console)
        # The run ended early: every kept table and report is byte for byte as it was.
        self.assertEqual(result.files(), sorted(before))
        for name, data in before.items():
            self.assertEqual(result.read(name), data, name)

if __name__ == "__main__":
    unittest.main()
