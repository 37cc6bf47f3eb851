"""Runs build/veskor in a fresh temporary directory on a series the test writes.

Every end-to-end test uses run_veskor(): it writes the given input files, runs the
program with standard input from /dev/null (so no key wait can hang), and returns
the exit code, the console text and the directory with the files left behind.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

# Debian's python3-dbfread reads the work tables back; /usr/bin/python3 sees it, a
# python3 that comes first on PATH may need the Debian folder added.
sys.path.insert(0, "/usr/lib/python3/dist-packages")
try:
    import dbfread
except ImportError:  # the Debian package is a test dependency
    dbfread = None

VESKOR = os.environ.get("VESKOR_BIN", "")


def colour_params(text):
    """The SGR parameters in text that set a foreground or background colour."""
    found = []
    for group in re.findall(r"\x1b\[([0-9;:]*)m", text):
        for p in group.replace(":", ";").split(";"):
            if p and (30 <= int(p) <= 38 or 40 <= int(p) <= 48 or 90 <= int(p) <= 107):
                found.append(p)
    return found


def file_contents(directory, skip=()):
    """The bytes of every file of a directory, by name, but for the names in `skip`."""
    files = {}
    for name in sorted(os.listdir(directory)):
        if name not in skip:
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
    return files


class Result:
    def __init__(self, code, console, directory):
        self.code = code
        self.console = console      # console text as str (UTF-8 from the plain console)
        self.dir = directory

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def files(self):
        return sorted(os.listdir(self.dir))


def dos(text):
    """CP437 bytes of a text written with \\n line ends, as CR LF."""
    return text.replace("\n", "\r\n").encode("cp437")


def run_veskor(args, files=None, env=None, stdin=subprocess.DEVNULL, directory=None, timeout=120):
    """Runs the program with `args` in `directory` (a new temporary one by default)
    after writing `files` (name -> bytes or str) there."""
    if directory is None:
        directory = tempfile.mkdtemp(prefix="veskor-e2e-")
    for name, content in (files or {}).items():
        data = content.encode("cp437") if isinstance(content, str) else content
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    full_env = dict(os.environ)
    full_env.pop("TERM", None)
    full_env.setdefault("VESKOR_PRINTER", os.path.join(directory, "PRINTER.OUT"))
    if env:
        full_env.update(env)
    proc = subprocess.run([VESKOR] + list(args), cwd=directory, env=full_env, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    return Result(proc.returncode, proc.stdout.decode("utf-8", errors="replace"), directory)


class VeskorTestCase(unittest.TestCase):
    """Removes the run directories of passing tests; keeps them when a test fails."""

    def setUp(self):
        if not VESKOR or not os.path.exists(VESKOR):
            self.fail("VESKOR_BIN must name the built program")
        self._dirs = []

    def run_veskor(self, *args, **kwargs):
        result = run_veskor(*args, **kwargs)
        self._dirs.append(result.dir)
        return result

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        ok = True
        if outcome is not None and hasattr(outcome, "result"):
            ok = not any(test is self for test, _ in outcome.result.errors + outcome.result.failures)
        if ok:
            for d in self._dirs:
                shutil.rmtree(d, ignore_errors=True)
