"""Whole runs over a series of the hub HQ whose log holds every line shape the log
reader knows: the four message reports in HQ.TXT and the error log HQ.ERR are
compared with text written by hand in golden/, and the kept ROUTE, HUBS and MSGTOT
tables are read back. Also logs that are no MHS log, end at their header or hold
damaged bytes, and a consolidating second run over the same log."""
import errno
import os
import random
import shlex
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from harness import VeskorTestCase, dbfread, dos, run_veskor


HERE = os.path.dirname(os.path.abspath(__file__))

CALLS = """0,HQ.C00,HQ,1234,5,02/03/95,480
1,x,02/03/95,600,O,S1,SOUTH,5555,2,x,100,30,40,1,9600,0
1,x,02/03/95,620,A,E1,EAST,7777,2,x,50,10,20,1,2400,0
"""
TRANSFERS = """0,HQ.T00,HQ,1234,5,02/03/95,480
3,S1,x,12,I,1000,0,0
"""
# A recipient whose "No rights" lies beyond the 255 characters kept of its line.
LONG_RECIPIENT = " -> fay@hq" + " " * 250 + " No rights"
LOG = """*  Start: 27-Feb-95 07:00:00
[Host "HQ"]
* 28-Feb-95 08:00:00
Message from old@south
   to   ann@hq
* 02-Mar-95 09:00:00
Mail from host SOUTH (S1)
Message from bob@south
   to   ann@hq
Message from hal@south
   to   ivy@east
Message from ann@hq
   to   cal@east
Internet connection to gateway established
Call to EAST placed
* 03-Mar-95 10:30:00
Routing messages:
Routing msg from ann@hq
 -> bob@south No rights
 -> dan@far Unreachable host
 -> eve@hq Unknown user
""" + LONG_RECIPIENT + """
Routing msg from gus@east
 -> ann@hq
Mail from host EAST queue
Message Size 1500 bytes, 2 Attach
Message Size 300 bytes, 0 Attach
Message from joe.sales
   to   kim@east
Message from kim@east
   to   lee: delivered
* 04-Mar-95 12:00:00 Stop: end of session
* 01-Apr-95 08:00:00
Message from zed@south
   to   ann@hq
"""
WINDOW = ["START=01/03/95", "END=31/03/95"]


def series(log=LOG):
    data = log if isinstance(log, bytes) else dos(log)
    return {"HQ.C00": dos(CALLS), "HQ.L00": data, "HQ.T00": dos(TRANSFERS)}


def golden(name):
    with open(os.path.join(HERE, "golden", name), encoding="utf-8") as f:
        return dos(f.read())


def message_reports(txt):
    """The part of a text report from the header of MESSAGE TOTAL REPORT to the
    end rule after TOP 20 USERS and the blank line after it."""
    title = txt.index(b" " * 29 + b"MESSAGE TOTAL REPORT\r\n")
    start = txt.rindex(b" " * 29 + b"MHS Host HQ\r\n", 0, title)
    rule = txt.index(b"*" * 79 + b"\r\n", title)
    return txt[start:rule + 79 + 2 + 3]


def rows(result, name):
    return list(dbfread.DBF(result.path(name), encoding="cp437", char_decode_errors="strict"))


class MessageLogRunsTest(VeskorTestCase):
    def test_reports_and_error_log_match_the_hand_written_text(self):
        result = self.run_veskor(["HQ", "NOPAUSE"] + WINDOW, files=series())
        self.assertEqual(result.code, 0, result.console)
        self.assertEqual(message_reports(result.read("HQ.TXT")), golden("HQ_MESSAGES.TXT"))
        self.assertEqual(result.read("HQ.ERR"), golden("HQ.ERR"))
        # The progress of the phase as the plain console shows it.
        for piece in ["Skipping Date :\n", "Host=HQ\n", "2/3/95 at 09:00\n", "Working on host:SOUTH\n",
                      "Host Msg From=ANN@HQ To=CAL@EAST\n", "Internet connection to gateway established\n",
                      "Call to EAST placed\n", "Message from=ANN@HQ To=BOB@SOUTH\n",
                      "!Message Out=ANN@HQ To=FAY@HQ\n", "Mail from Host:EAST\n",
                      "Msg size=1500 bytes - # Atts=2\n", "Msg size=300 bytes - # Atts=0\n",
                      "1/4/95 at 08:00\nSkipping Date :03-Mar-95\n\nDate beyond range halting\n\n"]:
            self.assertIn(piece, result.console)
        self.assertNotIn("ZED", result.console)
        self.assertIn("22:" + LONG_RECIPIENT[:255] + "\n", result.console)
        self.assertNotIn(LONG_RECIPIENT[:256], result.console)

    @unittest.skipIf(dbfread is None, "python3-dbfread is not installed")
    def test_kept_tables_hold_the_counts(self):
        result = self.run_veskor(["HQ", "NOPAUSE", "KEEP"] + WINDOW, files=series())
        self.assertEqual(result.code, 0, result.console)
        route = {(r["WORKGROUP"], r["USER"]): (r["SENT"], r["RECEIVED"], r["TOTALMSG"], r["UN_DELIV"])
                 for r in rows(result, "ROUTE.DBF")}
        self.assertEqual(route, {
            (" HQ@ANN", "ANN"): ("5", "2", "        7", ""),
            (" HQ@EVE", "EVE"): ("", "1", "        1", ""),
            (" HQ@FAY", "FAY"): ("", "1", "        1", ""),
            (" HQ@JOE", "JOE"): ("1", "", "        1", ""),
            (" HQ@LEE", "LEE"): ("", "1", "        1", ""),
            ("EAST@CAL", "CAL"): ("", "1", "        1", ""),
            ("EAST@GUS", "GUS"): ("1", "", "        1", ""),
            ("EAST@IVY", "IVY"): ("", "1", "        1", ""),
            ("EAST@KIM", "KIM"): ("1", "1", "        2", ""),
            ("FAR@DAN", "DAN"): ("", "1", "        1", ""),
            ("SOUTH@BOB", "BOB"): ("1", "1", "        2", ""),
            ("SOUTH@HAL", "HAL"): ("1", "", "        1", ""),
        })
        hubs = {r["HOST"]: (r["MSG_SENT"], r["MSG_REC"]) for r in rows(result, "HUBS.DBF")}
        self.assertEqual(hubs, {"EAST": (2, 3), "SOUTH": (2, 1)})
        totals = rows(result, "MSGTOT.DBF")
        self.assertEqual(len(totals), 1)
        self.assertEqual(dict(totals[0]), {
            "ALL": 10, "RECEIVED": 3, "SENT": 4, "INTERNAL": 2, "HVIA": 1,
            "BYTES_REC": 1800, "ATTACH": 2, "UNREACH": 1, "NO_RIGHTS": 1, "UNDELIV": 1})

    @unittest.skipIf(dbfread is None, "python3-dbfread is not installed")
    def test_second_consolidating_run_doubles_every_total(self):
        first = self.run_veskor(["HQ", "NOPAUSE", "KEEP"] + WINDOW, files=series())
        self.assertEqual(first.code, 0, first.console)
        second = self.run_veskor(["HQ", "NOPAUSE", "KEEP", "APPEND"] + WINDOW, files=series(),
                                 directory=first.dir)
        self.assertEqual(second.code, 0, second.console)
        totals = rows(second, "MSGTOT.DBF")
        self.assertEqual(len(totals), 1)
        self.assertEqual(dict(totals[0]), {
            "ALL": 20, "RECEIVED": 6, "SENT": 8, "INTERNAL": 4, "HVIA": 2,
            "BYTES_REC": 3600, "ATTACH": 4, "UNREACH": 2, "NO_RIGHTS": 2, "UNDELIV": 2})
        ann = [r for r in rows(second, "ROUTE.DBF") if r["USER"] == "ANN"]
        self.assertEqual([(r["SENT"], r["RECEIVED"], r["TOTALMSG"]) for r in ann], [("10", "4", "       14")])
        hubs = {r["HOST"]: (r["MSG_SENT"], r["MSG_REC"]) for r in rows(second, "HUBS.DBF")}
        self.assertEqual(hubs, {"EAST": (4, 6), "SOUTH": (4, 2)})
        # The second run's message totals report shows the doubled totals.
        txt = second.read("HQ.TXT")
        last = txt[txt.rindex(b" " * 29 + b"MESSAGE TOTAL REPORT"):]
        self.assertIn(b"All        |       20\r\n", last)
        self.assertIn(b"TOTALS  |    -    |        40|      20|      20\r\n", last)

    def test_log_that_is_no_mhs_log(self):
        result = self.run_veskor(["HQ", "NOPAUSE"] + WINDOW,
                                 files=series("first line\nsecond line\nthird line\n"))
        self.assertEqual(result.code, 1, result.console)
        self.assertEqual(result.console.count("ERROR: probably not a MHS log file\n"), 2)
        self.assertTrue(result.console.endswith("ERROR: file HQ.L00 is invalid ... aborting.\n"), result.console)
        self.assertNotIn("MESSAGE TOTAL REPORT", result.console)
        self.assertNotIn("TRANSFER RECORD LOG", result.console)

    def test_log_of_only_a_start_and_host_line_ends_the_run(self):
        files = series('*  Start: 02-Mar-95 08:00:00\n[Host "HQ"]\n')
        result = self.run_veskor(["HQ", "NOPAUSE"] + WINDOW, files=files)
        self.assertEqual(result.code, 1, result.console)
        self.assertNotIn("MESSAGE TOTAL REPORT", result.console)
        self.assertNotIn("TRANSFER RECORD LOG", result.console)
        self.assertTrue(result.console.endswith("ERROR: file HQ.L00 holds nothing after its header ... aborting.\n"),
                        result.console)
        # A run that ends early changes nothing: only the series is there.
        self.assertEqual(result.files(), sorted(files))

    def test_log_of_damaged_bytes_ends_in_order(self):
        generator = random.Random(5)
        phrases = [b"* 03-Mar-95 10:30:00", b"Mail from host ", b"queue", b"Message from ", b" to  ",
                   b"Routing messages:", b"Routing msg from ", b" -> ", b"Message Size ", b" bytes, ",
                   b"Attach", b"@", b".", b":", b"-", b"\xb2", b"(S", b"\r\n", b"\n"]
        for _ in range(3):
            body = bytearray()
            while len(body) < 20000:
                if generator.random() < 0.5:
                    body += generator.choice(phrases)
                else:
                    body += bytes(generator.randrange(256) for _ in range(generator.randrange(1, 400)))
            body = body.replace(b"\x1a", b"")
            log = dos('*  Start: 02-Mar-95 08:00:00\n[Host "HQ"]\n') + bytes(body) + b"\r\n\x1ajunk"
            result = self.run_veskor(["HQ", "NOPAUSE"] + WINDOW, files=series(log), timeout=60)
            self.assertEqual(result.code, 0, result.console[-2000:])
            self.assertIn("TRANSFER RECORD LOG", result.console)


# A log fed line by line, and what the plain console shows for each line once it is
# read, echoed and handled. A line that needs the next one ("Message from", "Routing
# msg from", the host line, whose run is decided by what follows it) shows its echo.
PIPED_LOG = [
    ("*  Start: 27-Feb-95 07:00:00", []),
    ('[Host "HQ"]', []),
    ("* 02-Mar-95 09:00:00", ["Host=HQ", "2/3/95 at 09:00"]),
    ("Mail from host SOUTH (S1)", ["Working on host:SOUTH"]),
    ("Message from bob@south", []),
    ("   to   ann@hq", ["Host Msg From=BOB@SOUTH To=ANN@HQ"]),
    ("Internet connection to gateway established", ["Internet connection to gateway established"]),
    ("Call to EAST placed", ["Call to EAST placed"]),
    ("Mail from host EAST queue", ["Mail from Host:EAST"]),
    ("Message Size 1500 bytes, 2 Attach", ["Msg size=1500 bytes - # Atts=2"]),
    ("Message Size 300 bytes, 0 Attach", ["Msg size=300 bytes - # Atts=0"]),
    ("* 03-Mar-95 10:30:00", ["3/3/95 at 10:30"]),  # held back by the queue
    ("Routing messages:", []),
    ("Routing msg from ann@hq", []),
    (" -> bob@south No rights", ["Message from=ANN@HQ To=BOB@SOUTH"]),
    (" -> eve@hq Unknown user", ["!Message Out=ANN@HQ To=EVE@HQ"]),
    ("* 04-Mar-95 12:00:00", ["4/3/95 at 12:00"]),  # held back by the routing block
    ("Call to SOUTH placed", ["Call to SOUTH placed"]),
]


def open_for_writing(pipe, deadline):
    """The write end of the named pipe, once the program has opened it for reading."""
    while True:
        try:
            fd = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(fd, True)
            return fd
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                raise
            time.sleep(0.02)


class LogThroughAPipe(VeskorTestCase):
    """The MHS log as a named pipe that gets a line at a time: each line is read,
    echoed and handled before the next one is written, and the run gives what the
    same log gives as a file."""

    def piped_directory(self):
        d = tempfile.mkdtemp(prefix="veskor-piped-log-")
        self._dirs.append(d)
        for name, data in series("").items():
            if name != "HQ.L00":
                with open(os.path.join(d, name), "wb") as f:
                    f.write(data)
        os.mkfifo(os.path.join(d, "HQ.L00"))
        return d

    def test_plain_console_handles_each_line_before_the_next_arrives(self):
        d = self.piped_directory()
        env = dict(os.environ)
        env.pop("TERM", None)
        proc = subprocess.Popen([os.environ["VESKOR_BIN"], "HQ", "NOPAUSE"], cwd=d, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        output = bytearray()
        lock = threading.Lock()

        def read():
            while True:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    return
                with lock:
                    output.extend(chunk)

        reader = threading.Thread(target=read)
        reader.start()
        fd = open_for_writing(os.path.join(d, "HQ.L00"), time.monotonic() + 20)
        try:
            for number, (line, shown) in enumerate(PIPED_LOG, 1):
                os.write(fd, dos(line + "\n"))
                want = ["%d:%s" % (number, line)] + shown
                deadline = time.monotonic() + 10
                while True:
                    with lock:
                        lines = output.decode("utf-8", "replace").split("\n")
                    missing = [w for w in want if w not in lines]
                    if not missing:
                        break
                    if time.monotonic() > deadline:
                        self.fail("line %d was not handled before line %d came: %r missing after\n%s"
                                  % (number, number + 1, missing, "\n".join(lines[-12:])))
                    time.sleep(0.02)
                # The line after it has not been taken for it.
                self.assertFalse([l for l in lines if l.startswith("%d:" % (number + 1))])
                time.sleep(0.3)  # the reader waits on the empty pipe
        finally:
            os.close(fd)
        self.assertEqual(proc.wait(timeout=60), 0)
        reader.join()
        # The same log as a file gives the same console and the same files.
        log = "".join(line + "\n" for line, _ in PIPED_LOG)
        from_file = run_veskor(["HQ", "NOPAUSE"], files=series(log))
        self._dirs.append(from_file.dir)
        self.assertEqual(from_file.code, 0)
        self.assertEqual(output.decode("utf-8", "replace"), from_file.console)
        for name in ("HQ.TXT", "HQ.ERR"):
            with open(os.path.join(d, name), "rb") as f:
                self.assertEqual(f.read(), from_file.read(name), name)

    def test_terminal_shows_each_line_and_its_entry_before_the_next_arrives(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        d = self.piped_directory()
        socket = "veskor-piped-%d" % os.getpid()
        tmux = ["tmux", "-u", "-f", "/dev/null", "-L", socket]
        command = "cd %s && TERM=xterm %s HQ NOPAUSE; printf EXIT=$?; sleep 60" % (
            shlex.quote(d), shlex.quote(os.environ["VESKOR_BIN"]))
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t", command], check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        fd = open_for_writing(os.path.join(d, "HQ.L00"), time.monotonic() + 20)
        try:
            for number, (line, shown) in enumerate(PIPED_LOG, 1):
                os.write(fd, dos(line + "\n"))
                echo = "%d:%s" % (number, line)
                deadline = time.monotonic() + 10
                while True:
                    rows = subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True,
                                          text=True).stdout.split("\n")
                    # The echo window (rows 18 to 24) has the line at its top, no empty row
                    # above it; the work window (rows 2 to 16) has the line's entries.
                    work = [row.strip() for row in rows[1:16]]
                    if rows[17].rstrip() == echo and all(entry in work for entry in shown):
                        break
                    if time.monotonic() > deadline:
                        self.fail("line %d not on the screen before line %d came:\n%s"
                                  % (number, number + 1, "\n".join(rows)))
                    time.sleep(0.02)
                time.sleep(0.3)
        finally:
            os.close(fd)


if __name__ == "__main__":
    unittest.main()
