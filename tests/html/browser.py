"""Headless Chromium for the tests of the HTML report: screenshots and the DOM of a
page, each run with a fresh profile and nothing that reaches the network."""
import os
import shutil
import subprocess
import tempfile

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--mute-audio"]


def find():
    """The path of Debian's chromium, or None."""
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def _run(path, args, timeout=90):
    profile = tempfile.mkdtemp(prefix="veskor-chromium-")
    try:
        flags = FLAGS + ["--user-data-dir=" + profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # the sandbox refuses to run as root
        proc = subprocess.run([path] + flags + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, env=dict(os.environ, HOME=profile))
        return proc
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def screenshot(path, page, width, height, out):
    """Writes a PNG of `page` (a file path) in a window of width x height to `out`."""
    proc = _run(path, ["--window-size=%d,%d" % (width, height), "--screenshot=" + out, "file://" + page])
    if proc.returncode != 0 or not os.path.exists(out):
        raise RuntimeError("chromium --screenshot failed: %s" % proc.stderr.decode(errors="replace")[-2000:])
    with open(out, "rb") as f:
        return f.read()


def dump_dom(path, page, width=1280, height=900):
    """The DOM of `page` (a file path) once loaded, serialized as HTML."""
    proc = _run(path, ["--window-size=%d,%d" % (width, height), "--dump-dom", "file://" + page])
    if proc.returncode != 0:
        raise RuntimeError("chromium --dump-dom failed: %s" % proc.stderr.decode(errors="replace")[-2000:])
    return proc.stdout.decode("utf-8")
