"""Reads worksheets written by sheet_writer with gnumeric's ssconvert.

A new sheet and the same sheet continued are converted to CSV (cell texts by row
and column) and to gnumeric's own XML (which tells numbers from text): words that
are numbers must arrive as numbers, everything else as text, repeat cells as their
character, and the continued part below a one-blank separator row.
Usage: sheet_interop.py SHEET_WRITER; exits 77 (skipped) without ssconvert.
"""
import csv
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

WRITER = ""
LOTUS = "--import-type=Gnumeric_lotus:lotus"
GNM = "{http://www.gnumeric.org/v10.dtd}"


def convert(sheet, out):
    subprocess.run(["ssconvert", LOTUS, sheet, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def csv_rows(sheet, directory):
    out = os.path.join(directory, "sheet.csv")
    convert(sheet, out)
    with open(out, newline="", encoding="utf-8") as f:
        return [[c for c in row] for row in csv.reader(f)]


def typed_cells(sheet, directory):
    """{(row, column): (value type, text)}; type 40 is a number, 60 a string."""
    out = os.path.join(directory, "sheet.gnumeric")
    convert(sheet, out)
    with gzip.open(out) as f:
        root = ET.parse(f).getroot()
    cells = {}
    for cell in root.iter(GNM + "Cell"):
        cells[(int(cell.get("Row")), int(cell.get("Col")))] = (int(cell.get("ValueType")), cell.text or "")
    return cells


NUMBER, TEXT = 40, 60

# The cells sheet_writer writes for one block of lines, by row offset within the block.
BLOCK = {
    (0, 0): (TEXT, "Host"), (0, 1): (TEXT, "Connect"), (0, 2): (TEXT, "SMF"), (0, 3): (TEXT, "#Out"),
    (1, 0): (TEXT, "HUBA"), (1, 1): (NUMBER, "12"), (1, 2): (NUMBER, "-40000"), (1, 3): (NUMBER, "3.5"),
    (1, 4): (TEXT, "12:30"), (1, 5): (TEXT, "N/A"), (1, 6): (NUMBER, "100000"),
    (3, 0): (TEXT, "="), (3, 1): (TEXT, "="), (3, 2): (TEXT, "="),
}


def block(first_row, tag):
    cells = {(first_row + r, c): v for (r, c), v in BLOCK.items()}
    cells[(first_row + 4, 0)] = (TEXT, "Report period from 01/01/93 to 31/01/93 " + tag)
    return cells


class LotusImport(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wkprn_interop")
        self.sheet = os.path.join(self.dir, "HUBA.WK1")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, *args):
        # The worksheet is a report file: written in the current directory.
        subprocess.run([WRITER, os.path.basename(self.sheet), *args], check=True, cwd=self.dir)

    def test_new_sheet(self):
        self.write()
        self.assertEqual(typed_cells(self.sheet, self.dir), block(0, "first"))
        rows = csv_rows(self.sheet, self.dir)
        self.assertEqual(len(rows), 5)
        self.assertEqual(rows[1][:7], ["HUBA", "12", "-40000", "3.5", "12:30", "N/A", "100000"])
        self.assertEqual(set(rows[2]), {""})  # the empty line is an empty row

    def test_continued_sheet(self):
        self.write()
        self.write("append")
        # Old rows 0-4, the separator in row 5, one empty row, the new block from row 7.
        want = block(0, "first")
        want[(5, 0)] = (TEXT, " ")
        want.update(block(7, "second"))
        self.assertEqual(typed_cells(self.sheet, self.dir), want)
        rows = csv_rows(self.sheet, self.dir)
        self.assertEqual(len(rows), 12)
        self.assertEqual(rows[5][0], " ")
        self.assertEqual(set(rows[6]), {""})
        self.assertEqual(rows[7][:4], ["Host", "Connect", "SMF", "#Out"])


if __name__ == "__main__":
    if shutil.which("ssconvert") is None:
        print("ssconvert not installed: skipped")
        sys.exit(77)
    WRITER = sys.argv.pop(1)
    unittest.main(verbosity=2)
