"""How the three input files of a series are found: whatever the case of the letters
of their names (the exact spelling first), and compressed (.gz) where the file itself
is missing; a series named with the extension of one of its files."""
import gzip
import os
import unittest

from harness import VeskorTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
EXTENSIONS = ("C00", "L00", "T00")


def sample(extension):
    with open(SAMPLE + "." + extension, "rb") as f:
        return f.read()


# A call record file with an invalid header: the run ends at once when it reads it.
INVALID = b"9,NOT,A,HEADER\r\n"
REPORTS = ("NORTH.TXT", "NORTH.ERR")


class CaseOfTheLetters(VeskorTestCase):
    def reference(self):
        r = self.run_veskor(["NORTH", "NOPAUSE"], files={"NORTH." + e: sample(e) for e in EXTENSIONS})
        self.assertEqual(r.code, 0, r.console[-500:])
        return r

    def test_files_in_small_or_mixed_letters_are_read_as_the_exact_names(self):
        want = self.reference()
        cases = [
            ("NORTH", {"north.c00": "C00", "north.l00": "L00", "north.t00": "T00"}, "north.l00"),
            ("NORTH", {"NORTH.c00": "C00", "North.L00": "L00", "north.T00": "T00"}, "North.L00"),
            # The series' own letters differ from the files'.
            ("north", {"NORTH.C00": "C00", "NORTH.L00": "L00", "NORTH.T00": "T00"}, "NORTH.L00"),
            ("sub/North", {"sub/NORTH.C00": "C00", "sub/north.l00": "L00", "sub/NoRtH.t00": "T00"},
             "sub/north.l00"),
        ]
        for series, names, log_name in cases:
            with self.subTest(series=series, names=sorted(names)):
                d = self.run_veskor(["--version"]).dir  # a fresh directory
                os.makedirs(os.path.join(d, "sub"), exist_ok=True)
                for name, extension in names.items():
                    with open(os.path.join(d, name), "wb") as f:
                        f.write(sample(extension))
                r = self.run_veskor([series, "NOPAUSE"], directory=d)
                self.assertEqual(r.code, 0, r.console[-500:])
                for report in REPORTS:
                    self.assertEqual(r.read(report), want.read(report), report)
                # The log's progress frame names the file that was read.
                self.assertIn("Parsing Progress %s\u251c" % log_name, r.console)
                self.assertEqual(r.console.replace(log_name, "NORTH.L00").replace(
                    "series : " + series, "series : NORTH"), want.console)

    def test_the_exact_spelling_comes_first_then_byte_order(self):
        cases = [
            # (series, the file holding the good call records, files holding an invalid header)
            ("north", "north.C00", ["NORTH.C00", "North.c00"]),  # the exact spelling, though last in order
            ("NORTH", "NORTH.c00", ["North.C00", "north.c00"]),  # capitals before small letters
            ("NORTH", "North.C00", ["north.C00", "north.c00"]),
        ]
        for series, good, bad in cases:
            with self.subTest(good=good, bad=bad):
                files = {"NORTH.L00": sample("L00"), "NORTH.T00": sample("T00"), good: sample("C00")}
                files.update({name: INVALID for name in bad})
                r = self.run_veskor([series, "NOPAUSE"], files=files)
                self.assertEqual(r.code, 0, r.console[-500:])
                self.assertTrue(r.exists("NORTH.TXT"))

    def test_a_file_in_no_case_is_named_as_it_was_looked_for(self):
        for series, files, missing in [
            ("NORTH", {"north.c00": sample("C00"), "NORTH.T00": sample("T00")}, "NORTH.L00"),
            ("north", {}, "north.C00"),
            ("sub/NORTH", {"SUB": None}, "sub/NORTH.C00"),  # only the file's own name may differ in case
        ]:
            with self.subTest(series=series, missing=missing):
                d = self.run_veskor(["--version"]).dir  # a fresh directory
                for name, data in files.items():
                    if data is None:
                        os.mkdir(os.path.join(d, name))
                        for e in EXTENSIONS:
                            with open(os.path.join(d, name, "NORTH." + e), "wb") as f:
                                f.write(sample(e))
                    else:
                        with open(os.path.join(d, name), "wb") as f:
                            f.write(data)
                before = sorted(os.listdir(d))
                r = self.run_veskor([series, "NOPAUSE"], directory=d)
                self.assertEqual(r.code, 1)
                self.assertTrue(r.console.endswith("ERROR: file %s not found ... aborting.\n" % missing),
                                r.console[-300:])
                self.assertEqual(r.files(), before)


class SeriesNamedWithAnExtension(VeskorTestCase):
    def test_a_second_line_says_to_leave_the_extension_off(self):
        series = {"NORTH." + e: sample(e) for e in EXTENSIONS}
        hint = "%s is a file of the series %s: name the series without its extension.\n"
        cases = [
            (["NORTH.C00"], "NORTH.C00.C00", hint % ("NORTH.C00", "NORTH")),
            (["NORTH.L00", "NOPAUSE"], "NORTH.L00.C00", hint % ("NORTH.L00", "NORTH")),
            (["north.t00"], "north.t00.C00", hint % ("north.t00", "north")),  # found whatever its case
            (["NORTH.C01", "HUB=1"], "NORTH.C01.C01", ""),  # NORTH.C01 is not there
            (["NORTH.C0", "NOPAUSE"], "NORTH.C0.C00", ""),  # no extension of a series file
            (["NORTH.X00"], "NORTH.X00.C00", ""),
        ]
        for args, missing, second in cases:
            with self.subTest(args=args):
                r = self.run_veskor(args, files=series)
                self.assertEqual(r.code, 1)
                self.assertTrue(r.console.endswith("ERROR: file %s not found ... aborting.\n%s" % (missing, second)),
                                r.console[-300:])
        # With the hub's extension given and the file there.
        files = dict(series, **{"NORTH.C01": sample("C00")})
        r = self.run_veskor(["NORTH.C01", "HUB=1"], files=files)
        self.assertTrue(r.console.endswith("ERROR: file NORTH.C01.C01 not found ... aborting.\n"
                                           + hint % ("NORTH.C01", "NORTH")), r.console[-300:])


def rough(extension):
    """The sample file with what a DOS copy may hold: a line over 255 characters,
    control bytes, a bare CR, and a Ctrl-Z with bytes after it."""
    lines = sample(extension).split(b"\r\n")
    extra = [b"X" * 300, b"\x00\x07\x1b[2J in a line\rwith a bare CR"]
    return b"\r\n".join(lines[:6] + extra + lines[6:]) + b"\x1a after the end\r\n"


class CompressedFiles(VeskorTestCase):
    def test_a_gzip_gives_every_output_as_the_file_itself(self):
        args = ["NORTH", "NOPAUSE", "KEEP", "PRN"]
        env = {"VESKOR_PROLOGUE": os.devnull}
        plain = self.run_veskor(args, files={"NORTH." + e: rough(e) for e in EXTENSIONS}, env=env)
        self.assertEqual(plain.code, 0, plain.console[-500:])
        # Compressed and in small letters, beside the plain name of none of them.
        names = {"C00": "north.c00.gz", "L00": "NORTH.L00.gz", "T00": "North.T00.GZ"}
        packed = self.run_veskor(args, files={names[e]: gzip.compress(rough(e)) for e in EXTENSIONS}, env=env)
        self.assertEqual(packed.code, 0, packed.console[-500:])
        outputs = sorted(set(plain.files()) - {"NORTH." + e for e in EXTENSIONS})
        self.assertIn("PRINTER.OUT", outputs)
        self.assertIn("CALL.DBF", outputs)
        self.assertEqual(sorted(set(packed.files()) - set(names.values())), outputs)
        for name in outputs:
            self.assertEqual(packed.read(name), plain.read(name), name)
        self.assertEqual(packed.console.replace("Parsing Progress NORTH.L00.gz", "Parsing Progress NORTH.L00"),
                         plain.console)

    def test_the_file_itself_comes_before_its_gzip(self):
        files = {"NORTH." + e: sample(e) for e in EXTENSIONS}
        files["NORTH.C00.gz"] = gzip.compress(INVALID)
        files["north.l00"] = files.pop("NORTH.L00")
        files["NORTH.L00.gz"] = gzip.compress(b"")
        r = self.run_veskor(["NORTH", "NOPAUSE"], files=files)
        self.assertEqual(r.code, 0, r.console[-500:])
        self.assertIn("Parsing Progress north.l00\u251c", r.console)

    def test_a_damaged_gzip_ends_the_run_with_one_line_and_changes_nothing(self):
        whole = gzip.compress(sample("L00"))
        flipped = bytearray(whole)
        flipped[-8] ^= 0x01  # the check of the data
        for label, data, damage in [("cut short", whole[:len(whole) // 2], "unexpected end of data"),
                                    ("wrong check", bytes(flipped), "incorrect data check"),
                                    ("no gzip", sample("L00"), "no gzip data")]:
            with self.subTest(label):
                files = {"NORTH.C00": sample("C00"), "NORTH.L00.gz": data, "NORTH.T00": sample("T00")}
                r = self.run_veskor(["NORTH", "NOPAUSE"], files=files)
                self.assertEqual(r.code, 1)
                self.assertTrue(r.console.endswith("ERROR: compressed file NORTH.L00.gz is damaged (%s) ... aborting.\n"
                                                   % damage), r.console[-300:])
                self.assertEqual(r.files(), sorted(files))


if __name__ == "__main__":
    unittest.main()
