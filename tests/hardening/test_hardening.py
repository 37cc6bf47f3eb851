"""Bad input, failing disks and hostile names, end to end.

Each case runs the real program. Failing disks are made with a limit on the size of
the files the program writes, with a small tmpfs mounted by the test (skipped where
mounting is not allowed) and with an input file whose reads fail (/proc/self/mem
opens but cannot be read). Consoles that cannot be written are /dev/full, a closed
standard output and a pipe whose reader has gone."""
import os
import resource
import signal
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from harness import VeskorTestCase, dbfread, dos

SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "sample", "NORTH")
SAMPLE = os.path.abspath(SAMPLE)

LOG = "*  Start: 04-Jan-93 08:00\n[Host \"%s\"]\n* 04-Jan-93 08:01:00\nMessage from jones@EAST\n to  smith@WEST\n"
CALLS = ("1,x,04/01/93,480,O,SID1,EAST,77,2,x,100,40,50,3,9600,0\n"
         "1,x,04/01/93,500,A,SID2,WEST,78,2,x,100,40,50,1,2400,2\n")


def series(hub_field, log_host="NORTH"):
    header = "0,S.C00,%s,1234,2,04/01/93,480\n" % hub_field
    return {"S.C00": dos(header + CALLS),
            "S.L00": dos(LOG % log_host),
            "S.T00": dos("0,S.T00,NORTH,1234,2,04/01/93,480\n3,SID1,x,10,I,2000,1,0\n")}


def dbf_consistent(path):
    """True when the header's record count matches the records in the file and the
    file ends with the end-of-file byte."""
    with open(path, "rb") as f:
        data = f.read()
    count, header_len, record_len = struct.unpack("<IHH", data[4:12])
    body = len(data) - header_len
    return body == count * record_len + 1 and data[-1:] == b"\x1a"


def read_dbf(path):
    if dbfread is None:
        raise unittest.SkipTest("python3-dbfread is not installed")
    return list(dbfread.DBF(path, encoding="cp437", char_decode_errors="replace"))


class HostileHubNames(VeskorTestCase):
    def test_names_from_the_header_never_leave_the_current_directory(self):
        cases = [
            ("../../EVIL", ".._.._EVIL"),
            ("/tmp/EVIL", "_tmp_EVIL"),
            ("A\\B", "A_B"),
            ("..", ".."),
            # Control bytes of an input show as "?" wherever the name goes, file names too.
            ("NUL\x00HUB", "NUL?HUB"),
            ("CTL\x1b[2J\x07", "CTL?[2J?"),
            ("H" * 200, "H" * 75),
            ("", "_"),
        ]
        for hub, stem in cases:
            with self.subTest(hub=hub[:20]):
                parent = tempfile.mkdtemp(prefix="veskor-hub-")
                self._dirs.append(parent)
                work = os.path.join(parent, "work")
                os.mkdir(work)
                r = self.run_veskor(["S", "NOPAUSE"], files=series(hub), directory=work)
                self.assertEqual(r.code, 0, r.console[-300:])
                self.assertEqual(os.listdir(parent), ["work"])  # nothing landed beside it
                for ext in (".TXT", ".ERR", ".WK1"):
                    self.assertTrue(os.path.isfile(os.path.join(work, stem + ext)), (stem, r.files()))
                self.assertFalse(os.path.exists("/tmp/EVIL.TXT"))

    def test_report_lines_name_the_files_as_written(self):
        files = series("../X")
        files["S.L00"] = dos(LOG % "../X" + "Routing messages:\nRouting msg from a@EAST\n -> b@WEST Unreachable host\n")
        r = self.run_veskor(["S", "NOPAUSE"], files=files)
        lines = r.read(".._X.TXT").split(b"\r\n")
        self.assertIn(b"NOTE: descriptions of these errors in .._X.ERR", lines)
        self.assertIn(b"Report output saved in .._X.TXT and .._X.WK1.", lines)

    def test_hub_named_like_another_file_does_not_clobber_the_inputs(self):
        r = self.run_veskor(["S", "NOPAUSE"], files=series("S"))
        self.assertEqual(r.code, 0)
        self.assertTrue(r.read("S.C00").startswith(b"0,S.C00,S,1234"))
        self.assertTrue(r.exists("S.TXT"))


def worksheet_labels(data):
    """The texts of the LABEL records of a worksheet."""
    labels, at = [], 0
    while at + 4 <= len(data):
        opcode, length = struct.unpack("<HH", data[at:at + 4])
        if opcode == 15:
            labels.append(data[at + 4 + 5:at + 4 + length - 1])
        at += 4 + length
    return labels


def limited_file_size(limit):
    """For subprocess: files the program writes may not grow past `limit` bytes (a
    write past it fails with EFBIG; the signal it would raise is ignored)."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return apply


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                files[name] = f.read()
        else:
            files[name] = None
    return files


class FailingDisks(VeskorTestCase):
    """A run that cannot write its files ends with the I/O failure report and its
    system error number, and leaves the directory as it was."""

    def assert_io_failure(self, r, errno_value, name=None):
        self.assertEqual(r.code, errno_value, r.console[-500:])
        last = r.console.splitlines()[-1]
        self.assertTrue(last.startswith("I/O error %d: %s" % (errno_value, os.strerror(errno_value))), last)
        if name:
            self.assertIn("(%s)" % name, last)

    def test_files_that_cannot_grow_fail_the_run_and_change_nothing(self):
        first = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP"])
        self.assertEqual(first.code, 0)
        kept = snapshot(first.dir)
        for limit in (0, 300, 1000, 4000, 12000, 30000):
            for args in ([SAMPLE, "NOPAUSE"], [SAMPLE, "NOPAUSE", "KEEP", "APPEND"]):
                with self.subTest(limit=limit, args=args[2:]):
                    d = tempfile.mkdtemp(prefix="veskor-limit-")
                    shutil.rmtree(d)
                    shutil.copytree(first.dir, d)
                    self._dirs.append(d)
                    proc = subprocess.run([os.environ["VESKOR_BIN"]] + args, cwd=d, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          preexec_fn=limited_file_size(limit), timeout=60)
                    console = proc.stdout.decode("utf-8", "replace")
                    self.assertEqual(proc.returncode, 27, console[-400:])
                    self.assertTrue(console.splitlines()[-1].startswith("I/O error 27: File too large"),
                                    console[-400:])
                    self.assertEqual(snapshot(d), kept)

    def test_unreadable_input_file(self):
        d = tempfile.mkdtemp(prefix="veskor-unreadable-")
        for ext in ("C00", "T00"):
            shutil.copy(SAMPLE + "." + ext, os.path.join(d, "S." + ext))
        os.symlink("/proc/self/mem", os.path.join(d, "S.L00"))
        before = sorted(os.listdir(d))
        r = self.run_veskor(["S", "NOPAUSE", "KEEP"], directory=d)
        self.assert_io_failure(r, 5, "S.L00")
        self.assertEqual(r.files(), before)

    def mount_small_disk(self, size):
        d = tempfile.mkdtemp(prefix="veskor-tmpfs-")
        proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", d],
                              stderr=subprocess.DEVNULL)
        if proc.returncode != 0:
            os.rmdir(d)
            self.skipTest("this machine does not let the test mount a tmpfs")
        self.addCleanup(lambda: (subprocess.run(["umount", "-l", d]), os.rmdir(d)))
        return d

    def test_disk_filling_up_keeps_the_files_of_an_earlier_run(self):
        d = self.mount_small_disk("160k")
        first = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP"], directory=d)
        self.assertEqual(first.code, 0, first.console[-300:])
        # Fill the disk so that the consolidating run runs out of space.
        fd = os.open(os.path.join(d, "FILLER"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        before = snapshot(d)
        second = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP", "APPEND"], directory=d)
        self.assertEqual(second.code, 28, second.console[-500:])
        self.assertIn("No space left on device", second.console.splitlines()[-1])
        self.assertEqual(snapshot(d), before)

    def test_read_only_directory(self):
        d = self.mount_small_disk("64k")
        subprocess.run(["mount", "-o", "remount,ro", d], check=True)
        r = self.run_veskor([SAMPLE, "NOPAUSE"], directory=d)
        self.assertEqual(r.code, 30, r.console[-500:])
        self.assertIn("cannot be written (Read-only file system)", r.console.splitlines()[-1])


class ConsolesThatCannotBeWritten(VeskorTestCase):
    def run_with_output(self, shell_redirect):
        d = tempfile.mkdtemp(prefix="veskor-console-")
        self._dirs.append(d)
        cmd = "trap '' PIPE; %s %s NOPAUSE %s" % (os.environ["VESKOR_BIN"], SAMPLE, shell_redirect)
        proc = subprocess.run(["bash", "-c", cmd + "; echo EXIT=${PIPESTATUS[0]} >&2"], cwd=d,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=60)
        return d, proc.stderr.decode("utf-8", "replace")

    def test_full_closed_or_broken_console(self):
        for redirect, code in ((">/dev/full", 28), (">&-", 9), ("| head -c 10 >/dev/null", 32)):
            with self.subTest(redirect=redirect):
                d, stderr = self.run_with_output(redirect)
                self.assertIn("EXIT=%d" % code, stderr)
                self.assertIn("I/O error %d: %s (console)" % (code, os.strerror(code)), stderr)
                self.assertEqual(os.listdir(d), [])  # nothing landed


class TerminalSafety(VeskorTestCase):
    def test_escape_sequences_in_log_lines_are_shown_harmlessly(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux missing")
        # The log names another host than the call file, so the phase shows the name
        # and waits for a key (even under NOPAUSE): the pane can be read at leisure.
        files = series("NORTH", log_host="\x1b[2J\x1b]0;PWNED\x07\x1b[31mRED\x1b[0m")
        r = self.run_veskor([], files=files)  # just to get a directory with the files
        session = "veskor-hardening-%d" % os.getpid()
        subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)
        cmd = "cd %s && TERM=xterm %s S NOPAUSE; sleep 5" % (r.dir, os.environ["VESKOR_BIN"])
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25", cmd], check=True)
        self.addCleanup(lambda: subprocess.run(["tmux", "kill-session", "-t", session],
                                               stderr=subprocess.DEVNULL))
        shown = ""
        for _ in range(50):
            time.sleep(0.1)
            shown += subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                    stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
            title = subprocess.run(["tmux", "display-message", "-p", "-t", session, "#{pane_title}"],
                                   stdout=subprocess.PIPE).stdout.decode()
            self.assertNotIn("PWNED", title)
            if "?[31mRED" in shown:
                break
        self.assertIn("?[2J?]0;PWNED??[31mRED?[0m", shown)  # shown as "?", not obeyed
        self.assertIn("Parsing Progress", shown)  # the clear-screen sequence cleared nothing


class KeptTablesThatAreNotWhatTheyShouldBe(VeskorTestCase):
    """Under APPEND a kept table is read back. One that is damaged or of another
    layout gets the kit error window; the run cannot count into it, so it ends
    without changing anything and says which table."""

    def first_run(self):
        r = self.run_veskor(["S", "NOPAUSE", "KEEP"], files=series("NORTH"))
        self.assertEqual(r.code, 0)
        return r

    def rerun(self, r):
        again = self.run_veskor(["S", "NOPAUSE", "KEEP", "APPEND"], directory=r.dir)
        self.assertEqual(again.code, 0, again.console[-500:])
        self.assertIn(b"TRANSFER RECORD LOG", again.read("NORTH.TXT"))
        return again

    def test_damaged_and_foreign_tables(self):
        cases = [
            ("not a table", lambda d: open(os.path.join(d, "CALL.DBF"), "wb").write(b"hello, world\r\n" * 10),
             "Table error 157", "ERROR: table error 157 (Not a dBASE III table) on CALL.DBF"),
            ("another layout", lambda d: shutil.copy(os.path.join(d, "HUBS.DBF"), os.path.join(d, "CALL.DBF")),
             "Table error 602", "ERROR: table error 602 (Field not found) on SESS_VER"),
        ]
        for label, damage, window, last in cases:
            with self.subTest(label):
                r = self.first_run()
                damage(r.dir)
                before = snapshot(r.dir)
                again = self.run_veskor(["S", "NOPAUSE", "KEEP", "APPEND"], directory=r.dir)
                self.assertEqual(again.code, 1, again.console[-500:])
                self.assertEqual(again.console.count("Table error "), 1)  # the first failure only
                self.assertIn(window, again.console)
                # (Bells of the sums that read no number may stand before it.)
                self.assertTrue(again.console.splitlines()[-1].lstrip("\a").startswith(last), again.console[-300:])
                self.assertEqual(snapshot(r.dir), before)

    def test_a_table_cut_short_is_counted_on(self):
        # Two records of 52 bytes after a 225-byte header, cut inside the second: the
        # whole record is kept, the cut one is not there.
        r = self.first_run()
        os.truncate(os.path.join(r.dir, "ROUTE.DBF"), 225 + 52 + 26)
        again = self.rerun(r)
        for name in ("TRANS.DBF", "HUBS.DBF", "ROUTE.DBF", "MSGTOT.DBF"):
            self.assertTrue(dbf_consistent(again.path(name)), name)

    def test_record_count_that_disagrees_with_the_file_size(self):
        r = self.first_run()
        path = r.path("CALL.DBF")
        with open(path, "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<I", 999))
        again = self.rerun(r)
        self.assertTrue(dbf_consistent(path))
        hosts = sorted(rec["HOST"].strip() for rec in read_dbf(path))
        self.assertEqual(hosts, ["EAST", "WEST"])  # the two kept rows, counted on

    def test_left_over_index_of_another_table_is_never_read(self):
        def consolidated(swap_indexes):
            r = self.first_run()
            before = len(r.read("NORTH.TXT"))
            if swap_indexes:
                shutil.copy(r.path("ROUTE.NDX"), r.path("CALL.NDX"))
                shutil.copy(r.path("HUBS.DBF"), r.path("HUBS.NDX"))
            again = self.rerun(r)
            self.assertNotIn("Table error", again.console)
            return again.read("NORTH.TXT")[before:]
        self.assertEqual(consolidated(True), consolidated(False))


class ControlBytesFromTheInput(VeskorTestCase):
    """Control bytes (00h to 1Fh, 7Fh) in names and fields of the input files reach no
    table, worksheet, report file or printer raw: they show as "?". A numeric field
    holds only a number."""

    def test_names_and_numbers_as_stored(self):
        calls = ("1,x,04/01/93,480,O,SID\x1b1,BRI\x00DGE,77\r,2,x,100,40,50,3,96\x0700,0\n"
                 "1,x,04/01/93,500,A,SID2,WE\x1b[2JST,78,2,x,100,40,50,1,2400,2\n")
        files = {
            "S.C00": dos("0,S.C00,NO\x7fRTH,1234,2,04/01/93,480\n" + calls),
            "S.L00": dos(LOG % "NO\x7fRTH" + "Routing messages:\nRouting msg from a\x01b@EAST\n"
                         " -> c@WE\x1bST Unreachable host\n"),
            "S.T00": dos("0,S.T00,NO\x7fRTH,1234,2,04/01/93,480\n3,SID\x1b1,x,O,I,16-7,1,0\n"),
            "PROLOGUE": b"",
        }
        r = self.run_veskor(["S", "NOPAUSE", "KEEP", "PRN"], files=files, env={"VESKOR_PROLOGUE": "PROLOGUE"})
        self.assertEqual(r.code, 0, r.console[-400:])
        written = [n for n in r.files() if not n.startswith("S.") and n != "PROLOGUE"]
        self.assertIn("NO?RTH.TXT", written)
        for name in written:
            data = r.read(name)
            if name.endswith(".TXT") or name.endswith(".ERR"):
                data = data.replace(b"\r\n", b"")
            elif name == "PRINTER.OUT":
                # The printer's own commands begin with ESC and its pages end with FF;
                # no text from the input may carry either.
                for text in (b"BRI?DGE", b"WE?[2JST"):
                    self.assertIn(text, data)
                continue
            elif not name.endswith(".TXT"):
                continue
            for byte in list(range(0x20)) + [0x7F]:
                self.assertNotIn(bytes([byte]), data, "%s holds %02Xh" % (name, byte))
        tables = {name: read_dbf(r.path(name)) for name in ("CALL.DBF", "HUBS.DBF", "TRANS.DBF", "ROUTE.DBF")}
        self.assertEqual(sorted(rec["HOST"] for rec in tables["CALL.DBF"]), ["BRI?DGE", "WE?[2JST"])
        self.assertIn("77?", [rec["SERIAL_NO"] for rec in tables["HUBS.DBF"]])
        self.assertEqual([rec["SPEED"] for rec in tables["CALL.DBF"] if rec["HOST"] == "BRI?DGE"], ["96?00"])
        # The transfer's duration "O" and byte count "16-7" are no numbers: 0 is stored.
        self.assertEqual([(rec["HOST"], rec["DURATION"], rec["BYTES"]) for rec in tables["TRANS.DBF"]],
                         [("BRI?DGE", 0, 0)])
        control = [bytes([b]) for b in list(range(0x20)) + [0x7F] if b not in (0x1A,)]
        for name in ("CALL.DBF", "HUBS.DBF", "TRANS.DBF", "ROUTE.DBF", "SESSION.DBF"):
            if not r.exists(name):
                continue
            data = r.read(name)
            header_length = struct.unpack("<H", data[8:10])[0]
            records = data[header_length:-1]  # the end-of-file byte 1Ah closes them
            for raw in control:
                self.assertNotIn(raw, records, name)
        for label in worksheet_labels(r.read("NO?RTH.WK1")):
            for raw in control:
                self.assertNotIn(raw, label)


class EarlyEndsChangeNothing(VeskorTestCase):
    def test_an_abort_after_the_outputs_are_open_leaves_the_kept_files(self):
        first = self.run_veskor(["S", "NOPAUSE", "KEEP"], files=series("NORTH"))
        self.assertEqual(first.code, 0)
        for name, content in (("S.T00", dos("9,S.T00,NORTH,1234,2,04/01/93,480\n")),
                              ("S.L00", dos("*  Start: 04-Jan-93 08:00\n[Host \"NORTH\"]\n"))):
            with self.subTest(name=name):
                d = tempfile.mkdtemp(prefix="veskor-abort-")
                shutil.rmtree(d)
                shutil.copytree(first.dir, d)
                self._dirs.append(d)
                with open(os.path.join(d, name), "wb") as f:
                    f.write(content)
                before = snapshot(d)
                r = self.run_veskor(["S", "NOPAUSE", "KEEP", "APPEND"], directory=d)
                self.assertEqual(r.code, 1, r.console[-300:])
                self.assertTrue(r.console.splitlines()[-1].startswith("ERROR: file "), r.console[-300:])
                self.assertEqual(snapshot(d), before)


if __name__ == "__main__":
    unittest.main()
