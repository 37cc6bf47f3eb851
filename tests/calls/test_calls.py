"""A whole run over a call record file with hosts of every connection kind, both
directions, every result code, a session error, a serial change, a hang after a
connection type 3 call and calls before and after the report window. The call
reports in the .TXT and the call phase's entries in the .ERR are compared with text
written by hand; CALL.DBF and HUBS.DBF, kept with KEEP, are read back with dbfread."""
import os
import unittest

from harness import VeskorTestCase, dbfread, dos


HERE = os.path.dirname(os.path.abspath(__file__))

# Fields: type, -, date, time, direction, session ID, host, serial, version, -,
# total, outbound, inbound, connection type, speed, result.
CALLS = """0,CENTRAL.C00,CENTRAL,4321,2,04/01/93,480
1,x,31/12/92,600,O,X0,EARLY,1,2,x,10,0,0,1,9600,0
1,x,04/01/93,540,O,S01,LOCAL1,11,2,x,100,40,50,0,9600,0
1,x,04/01/93,545,A,S02,LOCAL2,12,2,x,60,20,30,0,14400,0
1,x,04/01/93,550,O,S03,REMOTE1,100,2,x,200,80,100,1,9600,0
1,x,04/01/93,560,A,S04,REMOTE1,100,2,x,2000,10,10,1,9600,2
1,x,04/01/93,570,A,S05,INET1,,3,x,30,10,10,3,0,255
1,x,04/01/93,575,A,S06,REMOTE2,200,1,x,50,20,20,2,2400,127
1,x,04/01/93,580,O,S07,INET1,,3,x,40,10,10,3,0,0
1,x,04/01/93,700,O,S08,GATE1,,2,x,90,30,30,4,0,0
1,x,04/01/93,710,A,S09,GATE2,,2,x,20,5,5,5,0,1
1,x,05/01/93,715,O,S10,LOCAL1,11,2,x,145,90,50,0,9600,0
1,x,05/01/93,720,O,S11,REMOTE1,101,2,x,130,40,60,1,9600,1
1,x,05/01/93,730,A,S12,REMOTE2,200,1,x,40,10,10,2,2400,127 
1,x,05/01/93,740,O,S13,DISC1,,2,x,10,0,0,10,0,0
1,x,05/01/93,750,A,S14,UNK1,,2,x,10,0,0,7,0,2
1,x,01/02/93,760,O,S15,LATE,,2,x,10,0,0,1,9600,0
1,x,05/01/93,770,O,S16,NEVER,9,2,x,10,0,0,1,9600,0
"""
LOG = """*  Start: MHS log
[Host "CENTRAL"]
* 04-Jan-93 09:00
Mail from host LOCAL1 (S01)
Message from ANN@LOCAL1
 to   BOB@CENTRAL
* 05-Jan-93 18:00 Stop: end of log
"""
TRANSFERS = """0,CENTRAL.T00,CENTRAL,4321,2,04/01/93,480
3,S01,x,12,I,1000,0,0
"""
SERIES = {"CENTRAL.C00": dos(CALLS), "CENTRAL.L00": dos(LOG), "CENTRAL.T00": dos(TRANSFERS)}
ARGS = ["CENTRAL", "NOPAUSE", "KEEP", "START=01/01/93", "END=31/01/93"]

RULE = b"\xc4" * 58
ERROR_ENTRIES = (b"POSSIBLE HUB HANG (OR V. LARGE TRANSFER):\r\n"
                 b"after call to/from INET1 on 04/01/93 at 09:40\r\n"
                 b"Elapsed time was: 120 mins.\r\n" + RULE + b"\r\n"
                 b"HUB SERIAL NO. CHANGE DETECTED FOR:\r\n"
                 b"REMOTE1 on 05/01/93 at 12:00 was 100 now is 101.\r\n"
                 b"The Session ID was S11.\r\n" + RULE + b"\r\n")


def golden(name):
    with open(os.path.join(HERE, "golden", name), encoding="utf-8") as f:
        return dos(f.read())


class CallPhaseRunTest(VeskorTestCase):
    def setUp(self):
        super().setUp()
        self.result = self.run_veskor(ARGS, files=SERIES)
        self.assertEqual(self.result.code, 0, self.result.console)

    def test_call_reports_in_the_text_report(self):
        want = golden("CALLS.TXT")
        txt = self.result.read("CENTRAL.TXT")
        self.assertEqual(txt[:len(want)], want)
        # The message reports follow the call reports.
        self.assertIn(b"MESSAGE TOTAL REPORT", txt[len(want):])

    def test_hang_and_serial_entries_in_the_error_log(self):
        err = self.result.read("CENTRAL.ERR")
        self.assertEqual(err[:len(ERROR_ENTRIES)], ERROR_ENTRIES)
        self.assertEqual(err.count(b"POSSIBLE HUB HANG"), 1)
        self.assertEqual(err.count(b"HUB SERIAL NO. CHANGE"), 1)

    def test_console_shows_the_rejected_calls_and_stops_after_the_window(self):
        console = self.result.console
        self.assertIn("Call Record Log File [CENTRAL.C00]\nHOST    : CENTRAL  (Serial No. 4321)\n"
                      "As From : Monday 04/01/93 at 08:00\n", console)
        self.assertIn("patient\nDate :31/12/92 rejected\nCall from : LOCAL1 on 04/01/93\n", console)
        self.assertIn("Call from : UNK1 on 05/01/93\nDate :01/02/93 rejected\n", console)
        self.assertNotIn("NEVER", console)
        self.assertNotIn("EARLY", console.replace("Date :31/12/92", ""))

    @unittest.skipIf(dbfread is None, "python3-dbfread is not installed")
    def test_kept_call_and_hubs_tables(self):
        def rows(name, fields):
            table = dbfread.DBF(self.result.path(name), raw=True)
            return [tuple(r[f].decode("cp437").rstrip() for f in fields) for r in table]

        fields = ["HOST", "SESS_VER", "ORIGINATE", "ANSWER", "TOT_DURAT", "IN_DURAT", "OUT_DURAT",
                  "CON_TYPE", "RES0", "RES1", "RES2", "RES127", "RES255", "SPEED"]
        self.assertEqual(dbfread.DBF(self.result.path("CALL.DBF")).field_names, fields)
        # Record order is the order in which the hosts were first seen.
        self.assertEqual(rows("CALL.DBF", fields), [
            ("LOCAL1", "2", "2", "", "245", "100", "130", "0", "2", "", "", "", "", "9600"),
            ("LOCAL2", "2", "", "1", "60", "30", "20", "0", "1", "", "", "", "", "14400"),
            ("REMOTE1", "2", "2", "1", "330", "160", "120", "1", "1", "1", "1", "", "", "9600"),
            ("INET1", "3", "1", "1", "70", "20", "20", "3", "1", "", "", "", "1", "0"),
            ("REMOTE2", "1", "", "2", "90", "30", "30", "2", "", "", "", "1", "", "2400"),
            ("GATE1", "2", "1", "", "90", "30", "30", "4", "1", "", "", "", "", "0"),
            ("GATE2", "2", "", "1", "20", "5", "5", "5", "", "1", "", "", "", "0"),
            ("DISC1", "2", "1", "", "10", "0", "0", "10", "1", "", "", "", "", "0"),
            ("UNK1", "2", "", "1", "10", "0", "0", "7", "", "", "1", "", "", "0"),
        ])
        # Numbers are stored left-aligned in their fields.
        raw = list(dbfread.DBF(self.result.path("CALL.DBF"), raw=True))
        self.assertEqual(raw[0]["TOT_DURAT"], b"245      ")
        self.assertEqual(raw[0]["HOST"], b"LOCAL1    ")

        serials = {host: serial for host, serial in rows("HUBS.DBF", ["HOST", "SERIAL_NO"]) if serial}
        self.assertEqual(serials, {"LOCAL1": "11", "LOCAL2": "12", "REMOTE1": "101", "REMOTE2": "200"})
        self.assertFalse(self.result.exists("SESSION.DBF"))


if __name__ == "__main__":
    unittest.main()
