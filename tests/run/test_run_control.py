"""Run control end to end: banner, usage screen, option effects, the aborts and
the report window, all through the built program."""
import os
import unittest

from harness import VeskorTestCase, dos

BANNER = "Veskor Ver 1.55\n" + "\u2500" * 15 + " " * 36 + "MHS 1.5 hub log statistics\n"

USAGE = (
    "Function: Reads and reports stats for a set of MHS 1.5 log files.\n"
    "\n"
    "Useage  : Veskor <File Series to read>  [PRN]  [NOPAUSE]  [KEEP]  [HUB=]\n"
    + " " * 40 + "[START=]  [END=]  [APPEND]\n"
    "\n"
    "Params  : File Series=Name of log files to read with NO extension, include full\n"
    + " " * 22 + "path if log files not in cur. dir - e.g f:\\mhs\\HUB_NAME\n"
    + " " * 10 + "PRN ....... will send report output to HP compat laser on LPT1\n"
    + " " * 10 + "NOPAUSE ... will run VESKOR without pausing for keystrokes\n"
    + " " * 10 + "KEEP ...... will retain the VESKOR (xBase compat) work files\n"
    + " " * 10 + "HUB= ...... log file number for HUB lines 1..4  -> eg HUB=1\n"
    + " " * 10 + "START= .... start date for report as DD/MM/YY eg START=01/01/93\n"
    + " " * 10 + "END= ...... end date for report as DD/MM/YY eg END=31/01/93\n"
    + " " * 10 + "APPEND..... consolidates current report with existing work files\n"
    + " " * 10 + "(Parameters can be in any order, except for File Series)\n"
    "\n"
    "Output : Reports written to disk as [Hub].TXT / [Hub].WK1 / [Hub].ERR\n"
)

DATE_ERROR = ("\nError parsing Dates\nDate format is DD/MM/YY - with zeros e.g. 01/01/93\n"
              "Note : DAY first then MONTH !\n")

SERIES = {"S.C00": dos("0,S.C00,NORTH,1234,2,04/01/93,480\n"),
          "S.L00": dos("*  Start: 04-Jan-93 08:00\n[Host \"NORTH\"]\n"),
          "S.T00": dos("0,S.T00,NORTH,1234,2,04/01/93,480\n")}


class UsageAndBanner(VeskorTestCase):
    def test_no_parameter_shows_banner_and_usage_and_creates_nothing(self):
        r = self.run_veskor([])
        self.assertEqual(r.code, 0)
        self.assertEqual(r.console, BANNER + USAGE)
        self.assertEqual(r.files(), [])

    def test_help_alone_is_the_usage_screen_and_version_the_version_line(self):
        self.assertEqual(self.run_veskor(["--help"]).console, BANNER + USAGE)
        r = self.run_veskor(["--version"])
        self.assertEqual((r.code, r.console), (0, "Veskor Ver 1.55\n"))


class MissingFiles(VeskorTestCase):
    def test_first_missing_file_of_three_is_named(self):
        cases = [
            ({}, "S.C00", []),
            ({"S.C00": b"x"}, "S.L00", []),
            ({"S.C00": b"x", "S.L00": b"x"}, "S.T00", []),
            ({}, "S.C01", ["HUB=1"]),
            ({}, "S.C02", ["HUB=12"]),
            ({}, "S.C0=", ["HUB="]),
        ]
        for files, missing, extra in cases:
            with self.subTest(missing=missing, extra=extra):
                r = self.run_veskor(["S"] + extra, files=files)
                self.assertEqual(r.code, 1)
                self.assertTrue(r.console.endswith("ERROR: file %s not found ... aborting.\n" % missing),
                                r.console)
                self.assertEqual(sorted(r.files()), sorted(files))

    def test_an_input_that_cannot_be_read_says_why(self):
        cases = [
            ("a directory", lambda path: os.mkdir(path), "Is a directory"),
            ("a device", lambda path: os.symlink("/dev/zero", path), "Is a device, not a file"),
        ]
        if os.geteuid() != 0:  # root reads every file whatever its permissions
            cases.append(("no permission", lambda path: (open(path, "wb").close(), os.chmod(path, 0)),
                          "Permission denied"))
        for what, make, reason in cases:
            with self.subTest(what=what):
                r = self.run_veskor(["S"], files={"S.L00": b"x", "S.T00": b"x"})
                make(r.path("S.C00"))
                r = self.run_veskor(["S"], directory=r.dir)
                self.assertTrue(r.console.endswith("ERROR: file S.C00 cannot be read (%s) ... aborting.\n" % reason),
                                r.console)
                self.assertEqual(r.code, 1)

    def test_series_path_with_blanks_and_8bit_bytes_works_as_typed(self):
        name = "d\u00e9p\u00f4t series"
        # The console shows every byte as code page 437, so the UTF-8 bytes of the
        # name appear as their code page 437 glyphs; the file is looked up as typed.
        shown = name.encode("utf-8").decode("cp437")
        r = self.run_veskor([name], files={})
        self.assertIn("Reading MHS log file series : " + shown, r.console)
        self.assertTrue(r.console.endswith("ERROR: file %s.C00 not found ... aborting.\n" % shown))
        r = self.run_veskor([name], files={name + ".C00": b"x", name + ".L00": b"x"})
        self.assertTrue(r.console.endswith("ERROR: file %s.T00 not found ... aborting.\n" % shown))


class StartMessagesAndDates(VeskorTestCase):
    def test_start_messages_for_the_options(self):
        r = self.run_veskor(["S", "NOPAUSE", "KEEP", "HUB=1"])
        self.assertIn("Reading MHS log file series : S\n\n"
                      "Working on records for MHS hub number 01\n"
                      "Program will not pause for user input.\n"
                      "xBase workfiles will NOT be erased.\n\n", r.console)

    def test_single_parameter_is_only_a_series_name(self):
        r = self.run_veskor(["KEEP"])
        self.assertNotIn("xBase workfiles", r.console)
        self.assertTrue(r.console.endswith("ERROR: file KEEP.C00 not found ... aborting.\n"))

    def test_mixed_case_and_ninth_parameters_are_ignored(self):
        r = self.run_veskor(["S", "Keep", "x", "x", "x", "x", "x", "x", "NOPAUSE"])
        self.assertNotIn("xBase workfiles", r.console)
        self.assertNotIn("will not pause", r.console)

    def test_malformed_dates_stop_before_any_file_is_read(self):
        for arg in ["START=1/1/93", "END=00/01/93", "START=01/13/93", "END=-1/01/93"]:
            with self.subTest(arg=arg):
                r = self.run_veskor(["S", arg, "NOPAUSE"], files=SERIES)
                self.assertEqual(r.code, 1)
                self.assertTrue(r.console.endswith(DATE_ERROR), r.console)
                self.assertEqual(sorted(r.files()), sorted(SERIES))

    def test_good_dates_pass_the_window_check(self):
        r = self.run_veskor(["S", "START=01/01/93", "END=31/04/93", "NOPAUSE"], files=SERIES)
        self.assertNotIn("Error parsing Dates", r.console)


if __name__ == "__main__":
    unittest.main()
