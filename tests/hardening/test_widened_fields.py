"""Figures that outgrow their fields are stored whole: the field is widened.

A run with KEEP leaves the tables; their figures are then set just below the point
where they need one more digit (MSGTOT's BYTES_REC at 999999999, a CALL row's
ORIGINATE at 999999, or at 65535, which still fits), and a consolidating run counts
one more message size and one more call. The reports must show the exact figures,
and the kept tables must hold them whole and stay valid dBASE III tables for three
independent readers (python3-dbfread, python3-dbf and Perl's XBase)."""
import os
import re
import struct
import subprocess
import unittest

from harness import VeskorTestCase, dbfread, dos

import ndx_pages

try:
    import dbf
except ImportError:  # Debian's python3-dbf is a test dependency
    dbf = None

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_KEPT = os.path.join(HERE, "check_kept_ndx.pl")
CALLS = """0,HQ.C00,HQ,1234,5,02/03/95,480
1,x,02/03/95,600,O,S1,SOUTH,5555,2,x,100,30,40,1,9600,0
1,x,02/03/95,620,A,E1,EAST,7777,2,x,50,10,20,1,2400,0
"""
TRANSFERS = """0,HQ.T00,HQ,1234,5,02/03/95,480
3,S1,x,12,I,1000,0,0
"""
LOG = """*  Start: 27-Feb-95 07:00:00
[Host "HQ"]
* 02-Mar-95 09:00:00
Mail from host SOUTH (S1)
Message from bob@south
   to   ann@hq
Mail from host EAST queue
Message Size 1500 bytes, 2 Attach
* 02-Mar-95 12:00:00 Stop: end of session
"""
SERIES = {"HQ.C00": dos(CALLS), "HQ.L00": dos(LOG), "HQ.T00": dos(TRANSFERS)}
# The XBase reader: every record of a table as "FIELD=value" pairs, one line each.
XBASE_DUMP = r"""
use XBase;
my $t = XBase->new(shift) or die XBase->errstr;
my @names = $t->field_names;
for my $i (0 .. $t->last_record) {
    my ($deleted, @values) = $t->get_record($i);
    die XBase->errstr unless defined $deleted;
    print join("\t", map { "$names[$_]=" . (defined $values[$_] ? $values[$_] : "") } 0 .. $#names), "\n";
}
"""


def field_at(table, recno, name):
    """Where field `name` of record `recno` (from 1) lies in the file, and its width."""
    with open(table, "rb") as f:
        data = f.read()
    header_length, record_length = struct.unpack("<HH", data[8:12])
    offset = 1
    for at in range(32, header_length - 1, 32):
        if data[at] == 0x0D:
            break
        width = data[at + 16]
        if data[at:at + 11].rstrip(b"\0").decode() == name:
            return header_length + (recno - 1) * record_length + offset, width
        offset += width
    raise AssertionError("%s has no field %s" % (table, name))


def field_of(table, recno, name):
    """The stored text of field `name` of record `recno` and the field's width."""
    at, width = field_at(table, recno, name)
    with open(table, "rb") as f:
        f.seek(at)
        return f.read(width).decode("cp437"), width


def set_field(table, recno, name, text):
    """Writes `text` into field `name` of record `recno`, blank-padded on the right."""
    at, width = field_at(table, recno, name)
    with open(table, "r+b") as f:
        f.seek(at)
        f.write(text.ljust(width).encode("cp437"))


def dbf_is_whole(path):
    """The header's count, header length and record length account for every byte,
    and the file ends with the end-of-file byte."""
    with open(path, "rb") as f:
        data = f.read()
    count, header_length, record_length = struct.unpack("<IHH", data[4:12])
    return len(data) == header_length + count * record_length + 1 and data[-1:] == b"\x1a"


@unittest.skipIf(dbfread is None or dbf is None, "python3-dbfread or python3-dbf is not installed")
class WidenedFields(VeskorTestCase):
    def kept_run(self):
        first = self.run_veskor(["HQ", "NOPAUSE", "KEEP"], files=SERIES)
        self.assertEqual(first.code, 0, first.console[-300:])
        return first

    def consolidate(self, first):
        second = self.run_veskor(["HQ", "NOPAUSE", "KEEP", "APPEND"], files=SERIES, directory=first.dir)
        self.assertEqual(second.code, 0, second.console[-300:])
        return second

    def read_back(self, result, table, field):
        """The field of every record as dbfread, dbf and XBase read it (numbers as ints)."""
        path = result.path(table)
        self.assertTrue(dbf_is_whole(path), table)
        by_dbfread = [r[field] for r in dbfread.DBF(path, encoding="cp437", char_decode_errors="strict")]
        t = dbf.Table(path)
        t.open(dbf.READ_ONLY)
        try:
            by_dbf = [r[field.lower()] for r in t]
        finally:
            t.close()
        perl = subprocess.run(["perl", "-e", XBASE_DUMP, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=60)
        if perl.returncode != 0 and b"XBase.pm" in perl.stdout:
            self.skipTest("libdbd-xbase-perl is not installed")
        self.assertEqual(perl.returncode, 0, perl.stdout)
        by_xbase = [dict(p.split("=", 1) for p in line.split("\t"))[field]
                    for line in perl.stdout.decode("cp437").splitlines()]
        return by_dbfread, by_dbf, by_xbase

    def test_bytes_received_past_nine_digits(self):
        first = self.kept_run()
        self.assertEqual(field_of(first.path("MSGTOT.DBF"), 1, "BYTES_REC"), ("     1500", 9))
        set_field(first.path("MSGTOT.DBF"), 1, "BYTES_REC", "999999999")
        second = self.consolidate(first)
        txt = second.read("HQ.TXT")
        self.assertEqual(re.findall(rb"Bytes-Rec\. \|([^\r]*)", txt)[-1], b"1000001499")
        self.assertEqual(field_of(second.path("MSGTOT.DBF"), 1, "BYTES_REC"), ("1000001499", 10))
        self.assertEqual(field_of(second.path("MSGTOT.DBF"), 1, "ATTACH"), ("        4", 9))
        by_dbfread, by_dbf, by_xbase = self.read_back(second, "MSGTOT.DBF", "BYTES_REC")
        self.assertEqual(by_dbfread, [1000001499])
        self.assertEqual([int(v) for v in by_dbf], [1000001499])
        self.assertEqual([int(v) for v in by_xbase], [1000001499])
        # The widened table is read again and counted on by the next run.
        third = self.consolidate(second)
        self.assertEqual(field_of(third.path("MSGTOT.DBF"), 1, "BYTES_REC"), ("1000002999", 10))

    def test_route_total_past_nine_digits_keeps_its_index_in_numeric_order(self):
        first = self.kept_run()
        route = [r["USER"] for r in dbfread.DBF(first.path("ROUTE.DBF"), encoding="cp437")]
        ann, bob = route.index("ANN") + 1, route.index("BOB") + 1
        self.assertEqual(field_of(first.path("ROUTE.DBF"), ann, "TOTALMSG"), ("        1", 9))
        set_field(first.path("ROUTE.DBF"), ann, "TOTALMSG", "999999999")
        second = self.consolidate(first)
        self.assertEqual(field_of(second.path("ROUTE.DBF"), ann, "TOTALMSG"), ("1000000000", 10))
        self.assertEqual(field_of(second.path("ROUTE.DBF"), bob, "TOTALMSG"), ("         2", 10))
        top = second.read("HQ.TXT").split(b"TOP 20 USERS")[-1]
        self.assertIn(b"ANN     |HQ       |1000000000|", top)
        by_dbfread, by_dbf, by_xbase = self.read_back(second, "ROUTE.DBF", "TOTALMSG")
        self.assertEqual(by_dbfread[ann - 1], "1000000000")
        self.assertEqual(by_dbf[ann - 1].strip(), "1000000000")
        self.assertEqual(by_xbase[ann - 1].strip(), "1000000000")
        records = len(by_dbfread)
        for index in ("ROUTE.NDX", "RTOTAL.NDX"):
            self.assertEqual(ndx_pages.check(second.path(index), records), [], index)
        with open(second.path("RTOTAL.NDX"), "rb") as f:
            self.assertEqual(struct.unpack("<H", f.read(14)[12:14])[0], 10)  # the key length
        perl = subprocess.run(["perl", CHECK_KEPT, second.dir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120)
        if perl.returncode != 77:
            self.assertEqual(perl.returncode, 0, perl.stdout)

    def test_call_count_past_its_field(self):
        for kept, shown in (("65535", "65536"), ("999999", "1000000")):
            with self.subTest(kept=kept):
                first = self.kept_run()
                calls = [r["HOST"] for r in dbfread.DBF(first.path("CALL.DBF"), encoding="cp437")]
                south = calls.index("SOUTH") + 1
                self.assertEqual(field_of(first.path("CALL.DBF"), south, "ORIGINATE"), ("1     ", 6))
                set_field(first.path("CALL.DBF"), south, "ORIGINATE", kept)
                second = self.consolidate(first)
                log = second.read("HQ.TXT")
                lines = [line for line in log.split(b"\r\n") if line.startswith(b"SOUTH     |Remote |")]
                self.assertEqual(lines[-1].split(b"|")[3].strip(), shown.encode(), lines[-1])
                self.assertEqual(field_of(second.path("CALL.DBF"), south, "ORIGINATE"),
                                 (shown.ljust(6), max(6, len(shown))))
                by_dbfread, by_dbf, by_xbase = self.read_back(second, "CALL.DBF", "ORIGINATE")
                want = int(shown)
                self.assertEqual(by_dbfread[south - 1], want)
                self.assertEqual(int(by_dbf[south - 1]), want)
                self.assertEqual(int(by_xbase[south - 1]), want)
                # The other rows and the kept index read as before.
                self.assertEqual(field_of(second.path("CALL.DBF"), south, "ANSWER"), ("      ", 6))
                perl = subprocess.run(["perl", CHECK_KEPT, second.dir], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=120)
                if perl.returncode != 77:
                    self.assertEqual(perl.returncode, 0, perl.stdout)


if __name__ == "__main__":
    unittest.main()
