"""The directory a run works in: only regular files are ever written there, never
through a link; one run at a time; a signal ends a run in order and changes nothing.

Links, directories and named pipes stand in the place of work and report files; a
second run starts while the first waits on a named pipe it reads its call records
from; SIGINT, SIGTERM and SIGHUP reach a run the same way."""
import errno
import os
import shlex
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


class UnwritableDirectory(VeskorTestCase):
    """A current directory the user cannot write: the run ends as it starts, with one
    line that names the directory and the reason, before anything is written."""

    def without_write_rights(self, directory):
        """The command prefix that runs a program in `directory` as a user who cannot
        write there, and the error that gives. As root: another user where the machine
        has a tool for that, else a read-only bind mount; skips where neither works."""
        if os.geteuid() != 0:
            os.chmod(directory, 0o555)
            self.addCleanup(os.chmod, directory, 0o755)
            return [], errno.EACCES
        for tool in (["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"],
                     ["runuser", "-u", "nobody", "--"]):
            if shutil.which(tool[0]) and subprocess.run(tool + ["true"], capture_output=True).returncode == 0:
                return tool, errno.EACCES
        # A mount namespace of its own; the directory is entered after the mount.
        mount = ['unshare', '-m', 'sh', '-c',
                 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && cd "$0" && exec "$@"', directory]
        if shutil.which("unshare") and subprocess.run(mount + ["true"], capture_output=True).returncode == 0:
            return mount, errno.EROFS
        self.skipTest("no way to take the write rights to a directory away here")

    def test_one_line_names_the_directory_and_the_reason_and_nothing_is_written(self):
        d = tempfile.mkdtemp(prefix="veskor-unwritable-")
        self._dirs.append(d)
        os.chmod(d, 0o755)
        for ext in ("C00", "L00", "T00"):
            shutil.copy(SAMPLE + "." + ext, os.path.join(d, "NORTH." + ext))
            os.chmod(os.path.join(d, "NORTH." + ext), 0o644)
        # The program where another user can run it.
        bin_dir = tempfile.mkdtemp(prefix="veskor-bin-")
        self._dirs.append(bin_dir)
        os.chmod(bin_dir, 0o755)
        program = os.path.join(bin_dir, "veskor")
        shutil.copy2(os.environ["VESKOR_BIN"], program)
        prefix, error = self.without_write_rights(d)
        line = "ERROR: the directory %s cannot be written (%s) ... aborting." % (os.path.realpath(d),
                                                                              os.strerror(error))
        before = snapshot(d)
        env = dict(os.environ)
        env.pop("TERM", None)
        start = time.monotonic()
        proc = subprocess.run(prefix + [program, "NORTH", "KEEP"], cwd=d, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        self.assertLess(time.monotonic() - start, 10)
        console = proc.stdout.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, error, console)
        self.assertEqual(console.splitlines()[-1], line)
        self.assertEqual(console.count("cannot be written"), 1, console)
        self.assertEqual(proc.stderr.decode("utf-8", "replace"), line + "\n")
        self.assertEqual(snapshot(d), before)

        # On a terminal, without NOPAUSE: no window is drawn and no key is waited for.
        if shutil.which("tmux") is None:
            return
        socket = "veskor-unwritable-%d" % os.getpid()
        tmux = ["tmux", "-u", "-f", "/dev/null", "-L", socket]
        command = "cd %s && TERM=xterm %s %s NORTH; printf EXIT=$?; sleep 60" % (
            shlex.quote(d), " ".join(shlex.quote(word) for word in prefix), shlex.quote(program))
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "t", command], check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        text = ""
        deadline = time.monotonic() + 10
        while "EXIT=" not in text and time.monotonic() < deadline:
            time.sleep(0.05)
            text = subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True,
                                  text=True).stdout
        self.assertIn("EXIT=%d" % error, text, "the run did not end by itself:\n" + text)
        self.assertIn(line, text.replace("\n", ""))  # over two rows of the 80-column screen
        self.assertFalse(any(c in text for c in "╔╗╚╝"), "a window was drawn:\n" + text)
        self.assertEqual(snapshot(d), before)


if __name__ == "__main__":
    unittest.main()
