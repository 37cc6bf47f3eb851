"""The directory a run works in: only regular files are ever written there, never
through a link; one run at a time; a signal ends a run in order and changes nothing.

Links, directories and named pipes stand in the place of work and report files; a
second run starts while the first waits on a named pipe it reads its call records
from; SIGINT, SIGTERM and SIGHUP reach a run the same way."""
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import VeskorTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
# Every file a run writes: the work tables and their indexes (SESSION's are erased at
# the end, MSGTOT has none) and the report files.
WORK_NAMES = ["CALL.DBF", "CALL.NDX", "HUBS.DBF", "HUBS.NDX", "SESSION.DBF", "SESSION.NDX", "ROUTE.DBF",
              "ROUTE.NDX", "RTOTAL.NDX", "MSGTOT.DBF", "TRANS.DBF", "TRANS.NDX"]
REPORT_NAMES = ["NORTH.TXT", "NORTH.ERR", "NORTH.WK1"]


def snapshot(directory):
    found = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            found[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            found[name] = ("dir",)
        elif not os.path.isfile(path):
            found[name] = ("other",)
        else:
            with open(path, "rb") as f:
                found[name] = ("file", f.read())
    return found


class NamesThatAreNoRegularFiles(VeskorTestCase):
    def test_links_directories_and_pipes_are_refused_before_anything_is_written(self):
        outside = tempfile.mkdtemp(prefix="veskor-outside-")
        self._dirs.append(outside)
        target = os.path.join(outside, "precious")
        kinds = {
            "a symbolic link": lambda path: os.symlink(target, path),
            "a symbolic link ": lambda path: os.symlink("/dev/zero", path),  # a link to a device
            "a directory": os.mkdir,
            "a named pipe": os.mkfifo,
        }
        for name in WORK_NAMES + REPORT_NAMES:
            for kind, make in kinds.items():
                for append in (False, True):
                    with self.subTest(name=name, kind=kind, append=append):
                        with open(target, "wb") as f:
                            f.write(b"not to be touched")
                        d = tempfile.mkdtemp(prefix="veskor-names-")
                        self._dirs.append(d)
                        make(os.path.join(d, name))
                        before = snapshot(d)
                        args = [SAMPLE, "NOPAUSE", "KEEP"] + (["APPEND"] if append else [])
                        start = time.monotonic()
                        r = self.run_veskor(args, directory=d, timeout=20)
                        self.assertLess(time.monotonic() - start, 10)
                        self.assertEqual(r.code, 1, r.console[-300:])
                        self.assertEqual(r.console.splitlines()[-1],
                                         "ERROR: %s is %s, not a regular file: VESKOR does not write there ... "
                                         "aborting." % (name, kind.strip()))
                        self.assertEqual(snapshot(d), before)
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"not to be touched")

    def test_input_that_is_a_device_is_refused(self):
        d = tempfile.mkdtemp(prefix="veskor-device-")
        self._dirs.append(d)
        for ext in ("C00", "L00"):
            shutil.copy(SAMPLE + "." + ext, os.path.join(d, "S." + ext))
        os.symlink("/dev/zero", os.path.join(d, "S.T00"))
        start = time.monotonic()
        r = self.run_veskor(["S", "NOPAUSE"], directory=d, timeout=20)
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(r.code, 1)
        self.assertTrue(r.console.endswith("ERROR: file S.T00 cannot be read (Is a device, not a file) ... aborting.\n"),
                        r.console[-300:])


class FedThroughAPipe:
    """A run whose call record file is a named pipe: it waits on the pipe (after it
    has taken the directory) until feed() writes the file into it."""

    def __init__(self, test, directory, args):
        for ext in ("L00", "T00"):
            shutil.copy(SAMPLE + "." + ext, os.path.join(directory, "S." + ext))
        self.pipe = os.path.join(directory, "S.C00")
        os.mkfifo(self.pipe)
        env = dict(os.environ)
        env.pop("TERM", None)
        self.proc = subprocess.Popen([os.environ["VESKOR_BIN"], "S"] + args, cwd=directory, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b""
        self.reader = threading.Thread(target=self._read)
        self.reader.start()
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(directory, ".veskor-run", "OWNER")):
            test.assertLess(time.monotonic(), deadline, "the run did not start")
            time.sleep(0.02)

    def _read(self):
        self.output = self.proc.stdout.read()

    def feed(self):
        with open(self.pipe, "wb") as f:
            with open(SAMPLE + ".C00", "rb") as calls:
                f.write(calls.read())

    def finish(self):
        code = self.proc.wait(timeout=60)
        self.reader.join()
        return code, self.output.decode("utf-8", "replace")


class OneRunPerDirectory(VeskorTestCase):
    def test_a_second_run_stops_at_once_and_changes_nothing(self):
        for second_series in ("S", SAMPLE):  # the same series, and another hub's
            with self.subTest(second=second_series):
                d = tempfile.mkdtemp(prefix="veskor-lock-")
                self._dirs.append(d)
                first = FedThroughAPipe(self, d, ["NOPAUSE", "KEEP"])
                before = snapshot(d)
                start = time.monotonic()
                r = self.run_veskor([second_series, "NOPAUSE", "KEEP"], directory=d, timeout=20)
                self.assertLess(time.monotonic() - start, 5)
                self.assertEqual(r.code, 11, r.console[-300:])
                self.assertEqual(r.console.splitlines()[-1],
                                 "ERROR: another VESKOR run (process %d) is using the directory %s ... aborting."
                                 % (first.proc.pid, os.path.realpath(d)))
                self.assertEqual(snapshot(d), before)
                first.feed()
                code, output = first.finish()
                self.assertEqual(code, 0, output[-300:])
                self.assertTrue(os.path.exists(os.path.join(d, "NORTH.TXT")))
                self.assertFalse(os.path.exists(os.path.join(d, ".veskor-run")))

    def test_a_killed_run_leaves_no_lock_and_its_work_is_undone(self):
        d = tempfile.mkdtemp(prefix="veskor-killed-")
        self._dirs.append(d)
        first = FedThroughAPipe(self, d, ["NOPAUSE", "KEEP"])
        first.proc.kill()
        first.finish()
        self.assertTrue(os.path.isdir(os.path.join(d, ".veskor-run")))
        os.remove(os.path.join(d, "S.C00"))
        shutil.copy(SAMPLE + ".C00", os.path.join(d, "S.C00"))
        r = self.run_veskor(["S", "NOPAUSE", "KEEP"], directory=d)
        self.assertEqual(r.code, 0, r.console[-300:])
        self.assertIn("A run that was stopped before its end left its work here: it was removed, "
                      "nothing of it was saved.\n", r.console)
        self.assertFalse(os.path.exists(os.path.join(d, ".veskor-run")))


class Signals(VeskorTestCase):
    def test_sigint_sigterm_and_sighup_end_the_run_in_order(self):
        first = self.run_veskor([SAMPLE, "NOPAUSE", "KEEP"])
        self.assertEqual(first.code, 0)
        for number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP")):
            with self.subTest(signal=name):
                d = tempfile.mkdtemp(prefix="veskor-signal-")
                shutil.rmtree(d)
                shutil.copytree(first.dir, d)
                self._dirs.append(d)
                run = FedThroughAPipe(self, d, ["NOPAUSE", "KEEP", "APPEND"])
                before = snapshot(d)
                before.pop(".veskor-run")  # the run's own, gone again at its end
                run.proc.send_signal(number)
                code, output = run.finish()
                self.assertEqual(code, 128 + number, output[-300:])
                self.assertEqual(output.splitlines()[-1], "Run interrupted by %s: nothing was changed." % name)
                after = snapshot(d)
                self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()
