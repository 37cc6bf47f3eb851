"""The series generator: the shape of what it writes, its determinism, its damage, and
runs of the program on generated series (clean ones must add up, damaged ones must not
break the run).

The generator is named by VESKOR_GENERATOR, or found in tools/ beside the program.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import VESKOR, VeskorTestCase

GENERATOR = os.environ.get("VESKOR_GENERATOR") or os.path.join(
    os.path.dirname(VESKOR), "tools", "veskor-series-generator")

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
REPORT_TITLES = ["CALL RECORD LOG", "HOST CALL STATS", "MESSAGE TOTAL REPORT", "MESSAGES BY HOST",
                 "MAIL ROUTING STATS", "TOP 20 USERS", "TRANSFER RECORD LOG"]


def generate(directory, *options, base="NORTH"):
    """Runs the generator into `directory`; returns its summary as {file ext: {key: int}}."""
    proc = subprocess.run([GENERATOR, "--out", os.path.join(directory, base)] + list(options),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if proc.returncode != 0:
        raise AssertionError("generator failed: " + proc.stderr.decode(errors="replace"))
    summary = {}
    for line in proc.stdout.decode().splitlines():
        name, *pairs = line.split()
        summary[name[-3:]] = {k: int(v) for k, v in (p.split("=") for p in pairs)}
    return summary


def read_lines(path):
    """The lines of a generated file as bytes, without their ends (LF or CR LF, Ctrl-Z)."""
    with open(path, "rb") as f:
        data = f.read()
    if data.endswith(b"\x1a"):
        data = data[:-1]
    data = data.replace(b"\r\n", b"\n")
    assert data.endswith(b"\n"), path
    return data[:-1].split(b"\n")


def parse_log_date(line):
    """(year, month, day, 'HH:MM') of a log date line, read from the fixed positions the
    program reads, or None when the program would not take it for a date."""
    dash, colon = line.find("-"), line.find(":")
    if dash < 0:
        return None
    day, month, year = line[max(dash - 2, 0):dash], line[dash + 1:dash + 4], line[dash + 5:dash + 7]
    if not day.strip().isdigit() or month not in MONTHS or not year.isdigit():
        return None
    return int(year), MONTHS.index(month) + 1, int(day), line[max(colon - 2, 0):colon + 3]


class GeneratorTestCase(VeskorTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(GENERATOR):
            self.fail("series generator not built: " + GENERATOR)

    def scratch(self):
        d = tempfile.mkdtemp(prefix="veskor-gen-")
        self._dirs.append(d)
        return d


class SeriesShapeTest(GeneratorTestCase):
    """One undamaged series of 2000 calls, checked line by line against the shapes the
    program reads."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="veskor-gen-shape-")
        cls.summary = generate(cls.dir, "--hub", "north", "--days", "5", "--calls", "2000",
                               "--messages", "1500", "--seed", "11", "--start", "30/12/92")
        cls.calls = [l.decode("ascii") for l in read_lines(os.path.join(cls.dir, "NORTH.C00"))]
        cls.log = [l.decode("ascii") for l in read_lines(os.path.join(cls.dir, "NORTH.L00"))]
        cls.trans = [l.decode("ascii") for l in read_lines(os.path.join(cls.dir, "NORTH.T00"))]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_headers_name_the_hub_and_start(self):
        # 30/12/92 was a Wednesday (day 4 counting Sunday as 1); the hub name is upper case.
        self.assertEqual(self.calls[0], "0,NORTH.C00,NORTH," + self.calls[0].split(",")[3] + ",4,30/12/92,0")
        self.assertEqual(self.trans[0].split(",")[:3] + self.trans[0].split(",")[4:],
                         ["0", "NORTH.T00", "NORTH", "4", "30/12/92", "0"])
        self.assertEqual(self.log[:2], ["*  Start: Message Handling Service", '[Host "NORTH"]'])

    def test_calls_are_ordered_and_well_formed(self):
        records = [l.split(",") for l in self.calls[1:]]
        self.assertEqual(len(records), 2000)
        self.assertTrue(all(len(r) == 16 and r[0] == "1" for r in records))
        days = ["30/12/92", "31/12/92", "01/01/93", "02/01/93", "03/01/93"]
        stamps = [(days.index(r[2]), int(r[3])) for r in records]  # ValueError: a date outside
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(all(0 <= m < 1440 for _, m in stamps))
        self.assertEqual({r[4] for r in records}, {"O", "A"})
        self.assertEqual({r[15] for r in records}, {"0", "1", "2", "127", "255"})
        kinds = {int(r[13]) for r in records}
        self.assertTrue({0, 1, 2, 3, 4, 5, 10} < kinds, kinds)  # and at least one unknown code
        self.assertGreaterEqual(len({r[6] for r in records}), 24)
        results = [r[15] for r in records]
        self.assertGreater(results.count("0"), len(results) * 0.7)

    def test_session_times_and_errors(self):
        setups = [int(r[10]) - int(r[11]) - int(r[12]) for r in (l.split(",") for l in self.calls[1:])]
        bad = [s for s in setups if not 0 <= s <= 1000]
        self.assertEqual(len(bad), self.summary["C00"]["session_errors"])
        self.assertTrue(0 < len(bad) < len(setups) * 0.05)

    def test_session_ids_repeat(self):
        ids = [l.split(",")[5] for l in self.calls[1:]]
        self.assertLess(len(set(ids)), len(ids) / 2)

    def test_hang_gap_follows_an_internet_call(self):
        records = [l.split(",") for l in self.calls[1:]]
        gaps = [int(b[3]) - int(a[3]) for a, b in zip(records, records[1:]) if a[13] == "3"]
        self.assertTrue(any(g > 60 for g in gaps))
        self.assertGreaterEqual(self.summary["C00"]["planned_hangs"], 1)

    def test_serial_number_changes_for_a_known_host(self):
        serial = {}
        changes = 0
        for r in (l.split(",") for l in self.calls[1:]):
            host, number = r[6], r[7]
            if number and host in serial and serial[host] != number:
                changes += 1
            if number:
                serial[host] = number
        self.assertEqual(changes, self.summary["C00"]["serial_changes"])
        self.assertGreaterEqual(changes, 1)

    def test_transfers_follow_their_sessions_in_call_order(self):
        # Field 10 of a call holds its number of transfers; the transfer file must be
        # exactly those transfers, session by session, in call order.
        expected = []
        for r in (l.split(",") for l in self.calls[1:]):
            expected += [r[5]] * int(r[9])
        transfers = [l.split(",") for l in self.trans[1:]]
        self.assertEqual([t[1] for t in transfers], expected)
        self.assertTrue(all(len(t) == 8 and t[0] == "3" and t[4] in "IO" and t[7] in ("0", "1", "255")
                            for t in transfers))
        self.assertEqual(sum(int(t[5]) for t in transfers), self.summary["T00"]["transfer_bytes"])
        self.assertEqual(len(transfers), self.summary["T00"]["transfers"])
        self.assertLessEqual(len(transfers), self.summary["L00"]["messages"])
        self.assertGreater(len(transfers), 0)

    def test_log_dates_parse_and_run_forward(self):
        dated = [l for l in self.log if "* " in l and "Stop:" not in l and "*  Start:" not in l]
        self.assertGreater(len(dated), 100)
        stamps = [parse_log_date(l) for l in dated]
        self.assertNotIn(None, stamps)
        self.assertTrue(all(re.fullmatch(r"\d\d:\d\d", s[3]) for s in stamps))
        keys = [((s[0] + 10) % 100, s[1], s[2], s[3]) for s in stamps]  # 92 before 93
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(self.log[-1][:2], "* ")
        self.assertIn("Stop:", self.log[-1])

    def test_log_message_shapes(self):
        pairs = sum(1 for l in self.log if "Message from" in l)
        routed = sum(1 for l in self.log if "->" in l)
        self.assertEqual(pairs + routed, self.summary["L00"]["messages"])
        self.assertEqual(self.summary["L00"]["messages"], 1500)
        for i, l in enumerate(self.log):
            if "Message from" in l:
                self.assertIn(" to  ", self.log[i + 1])
            if "Routing msg from" in l:
                self.assertIn("->", self.log[i + 1])
            if "@" in l and ("Message from" in l or " to  " in l or "->" in l or "Routing msg" in l):
                self.assertNotIn(".", l)  # a dot would make the reader take the "." form
        text = "\n".join(self.log)
        for phrase in ["Mail from host", "queue", "Size", "Routing messages:", "Internet connection",
                       "Call to", "No rights", "Unknown user", "Unreachable host", ".MAIL"]:
            self.assertIn(phrase.lower(), text.lower(), phrase)

    def test_users_have_zipf_like_activity(self):
        senders = {}
        for l in self.log:
            m = re.search(r"(?:Message from|Routing msg from) (\w+)", l)
            if m:
                senders[m.group(1).upper()] = senders.get(m.group(1).upper(), 0) + 1
        counts = sorted(senders.values(), reverse=True)
        self.assertGreater(len(counts), 40)
        self.assertGreater(counts[0], 5 * counts[len(counts) // 2])


class DeterminismAndDamageTest(GeneratorTestCase):
    OPTIONS = ["--days", "3", "--calls", "600", "--messages", "500", "--seed", "5"]

    def files(self, directory):
        out = {}
        for ext in ("C00", "L00", "T00"):
            with open(os.path.join(directory, "NORTH." + ext), "rb") as f:
                out[ext] = f.read()
        return out

    def test_same_seed_same_bytes_other_seed_other_bytes(self):
        a, b, c = self.scratch(), self.scratch(), self.scratch()
        generate(a, *self.OPTIONS, "--dos", "--damage", "0.05")
        generate(b, *self.OPTIONS, "--dos", "--damage", "0.05")
        generate(c, *self.OPTIONS[:-1], "6", "--dos", "--damage", "0.05")
        self.assertEqual(self.files(a), self.files(b))
        for ext in ("C00", "L00", "T00"):
            self.assertNotEqual(self.files(a)[ext], self.files(c)[ext], ext)

    def test_dos_line_ends_and_final_ctrl_z(self):
        dos, unix = self.scratch(), self.scratch()
        generate(dos, *self.OPTIONS, "--dos")
        generate(unix, *self.OPTIONS)
        for ext, data in self.files(dos).items():
            self.assertTrue(data.endswith(b"\r\n\x1a"), ext)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), ext)
            self.assertEqual(data[:-1].replace(b"\r\n", b"\n"), self.files(unix)[ext], ext)
        for ext, data in self.files(unix).items():
            self.assertNotIn(b"\r", data, ext)
            self.assertNotIn(b"\x1a", data, ext)

    def test_damage_changes_lines_but_not_their_number(self):
        clean, damaged = self.scratch(), self.scratch()
        generate(clean, *self.OPTIONS)
        summary = generate(damaged, *self.OPTIONS, "--damage", "0.05")
        changed = total = 0
        kinds = set()
        for ext in ("C00", "L00", "T00"):
            a = read_lines(os.path.join(clean, "NORTH." + ext))
            b = read_lines(os.path.join(damaged, "NORTH." + ext))
            self.assertEqual(len(a), len(b), ext)
            self.assertEqual(a[0], b[0], ext)  # headers and the log's start line stay whole
            for x, y in zip(a, b):
                if x != y:
                    changed += 1
                    if len(y) > 255:
                        kinds.add("overlong")
                    elif len(y) < len(x) and x.startswith(y):
                        kinds.add("cut")
                    elif any(ch < 32 or ch > 126 for ch in y):
                        kinds.add("binary")
                    elif y.count(b",") < x.count(b","):
                        kinds.add("commas")
            total += len(a)
            self.assertLessEqual(changed, sum(s["damaged"] for s in summary.values()))
        self.assertTrue(0.025 * total < changed < 0.08 * total, (changed, total))
        self.assertEqual(kinds, {"overlong", "cut", "binary", "commas"})

    def test_bad_options_are_refused(self):
        for args in (["--calls", "x"], ["--hub", "TOOLONGNAME"], ["--hub", "a/b"], ["--start", "1/1/93"],
                     ["--start", "30/02/93"], ["--damage", "2"], ["--messages", "5", "--transfers", "6"],
                     ["--colour", "1"], ["--days"]):
            proc = subprocess.run([GENERATOR, "--out", os.path.join(self.scratch(), "X")] + args,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(proc.returncode, 2, args)
            self.assertTrue(proc.stderr, args)


class RunOnGeneratedSeriesTest(GeneratorTestCase):
    def run_on(self, *options):
        d = self.scratch()
        summary = generate(d, *options)
        result = self.run_veskor(["NORTH", "NOPAUSE"], directory=d)
        return summary, result

    def report_text(self, result):
        return result.read("NORTH.TXT").decode("cp437")

    def test_damaged_dos_series_runs_to_the_end(self):
        _, result = self.run_on("--days", "3", "--calls", "500", "--messages", "400", "--seed", "3",
                                "--dos", "--damage", "0.05")
        self.assertEqual(result.code, 0, result.console[-2000:])
        for name in ("NORTH.TXT", "NORTH.WK1", "NORTH.ERR"):
            self.assertTrue(result.exists(name), name)
        text = self.report_text(result)
        for title in REPORT_TITLES:
            self.assertIn(title, text)
        self.assertIn("incorrect line in Call Record file", result.console)
        self.assertNotIn("runtime error", result.console)
        self.assertNotIn("Sanitizer", result.console)

    def test_clean_series_adds_up(self):
        summary, result = self.run_on("--days", "4", "--calls", "700", "--messages", "600",
                                      "--seed", "21", "--dos")
        self.assertEqual(result.code, 0, result.console[-2000:])
        text = self.report_text(result)
        lines = text.split("\r\n")

        def numbers_after(prefix):
            found = [l for l in lines if l.startswith(prefix)]
            self.assertEqual(len(found), 1, prefix)
            return [int(n) for n in re.findall(r"\d+", found[0][len(prefix):])]

        calls_total = numbers_after("TOTALS        -   | - |")
        self.assertEqual(calls_total[0] + calls_total[1], summary["C00"]["calls"])
        self.assertEqual(numbers_after("All        |"), [summary["L00"]["messages"]])
        transfer_total = numbers_after("TOTALS    |")
        # Every transfer finds a session, and each is counted by its result code.
        self.assertEqual(transfer_total[2], summary["T00"]["transfer_bytes"])
        self.assertEqual(sum(transfer_total[4:7]), summary["T00"]["transfers"])
        self.assertEqual(numbers_after("VESKOR determined Session Errors :"),
                         [summary["C00"]["session_errors"]])
        errors = result.read("NORTH.ERR").decode("cp437")
        self.assertIn("POSSIBLE HUB HANG", errors)
        self.assertIn("HUB SERIAL NO. CHANGE DETECTED FOR:", errors)
        headings = ["NO RIGHTS TO DELIVER MESSAGE: ", "UNKNOWN USER IN (UNDELIVERABLE) MESSAGE: ",
                    "UNREACHABLE HOST IN MESSAGE: "]
        self.assertEqual(sum(errors.count(h) for h in headings), summary["L00"]["delivery_errors"])
        # TOP 20 USERS lists the hub's own users.
        top = lines[[i for i, l in enumerate(lines) if "TOP 20 USERS" in l][0]:]
        self.assertGreaterEqual(sum(1 for l in top if re.match(r"\w+\s*\|NORTH\s*\|", l)), 20)


if __name__ == "__main__":
    unittest.main()
