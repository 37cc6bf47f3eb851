#!/usr/bin/env python3
"""Checks of the program as an installed Linux command: the manual page, the install
tree and the Debian package. Each check installs into a scratch directory of its own,
never into the system.

Usage: check_packaging.py CHECK SOURCE_DIR BUILD_DIR, CHECK one of man-lint,
man-render, install, deb, readme-setup (the README's set-up commands against .ci/run).
Exit code 77 (skip) when a needed tool is missing.
"""
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

SKIP = 77
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
            "EXIT STATUS", "EXAMPLES", "BUGS"]
# Every parameter, file and variable the page must explain.
TERMS = ["PRN", "NOPAUSE", "KEEP", "HUB=", "START=", "END=", "APPEND", "--help", "--version",
         ".C00", ".L00", ".T00", "[Hub].TXT", "[Hub].ERR", "[Hub].WK1", "RTOTAL.NDX",
         "SESSION.DBF", "MSGTOT.DBF", "build/veskor.PDF", "VESKOR_PRINTER", "VESKOR_PROLOGUE",
         "NO_COLOR", "TERM", "lp -o raw", "65535", "HTML", "CSV", "[Hub].HTM", "[Hub]-CALLLOG.CSV",
         "DAYS.DBF"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def cache_value(build, name):
    """The value of a setting in the build directory's CMakeCache.txt, or None."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep and key.split(":")[0] == name:
                return value
    return None


def man_pages(src):
    """The manual pages in man/, by file name."""
    return sorted(n for n in os.listdir(os.path.join(src, "man")) if n.endswith(".1"))


def generator_program(build):
    """The series generator of this build, or None when it is not built."""
    path = os.path.join(build, "tools", "veskor-series-generator")
    return path if os.path.exists(path) else None


def package_file(package, path):
    """The bytes of the file PATH ("./usr/...") in the Debian package."""
    p = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True)
    check(p.returncode == 0, "dpkg-deb --fsys-tarfile failed: %s" % p.stderr.decode(errors="replace"))
    with tarfile.open(fileobj=io.BytesIO(p.stdout)) as tar:
        member = tar.getmember(path)
        check(member.isfile(), "%s in the package is no plain file" % path)
        return tar.extractfile(member).read()


def check_hardened(program, fortified):
    """PIE, full RELRO (read-only after relocation, bound at start), a stack protector
    and, when `fortified`, libc calls checked against known sizes."""
    name = os.path.basename(program)
    header = run(["readelf", "-hW", program]).stdout
    check(re.search(r"Type:\s+DYN", header), "%s is not position-independent:\n%s" % (name, header))
    segments = run(["readelf", "-lW", program]).stdout
    check("GNU_RELRO" in segments, "%s has no RELRO segment" % name)
    dynamic = run(["readelf", "-dW", program]).stdout
    check(re.search(r"\(FLAGS\)\s+.*BIND_NOW", dynamic) or re.search(r"\(FLAGS_1\).*\bNOW\b", dynamic),
          "%s is not bound at start-up (no BIND_NOW):\n%s" % (name, dynamic))
    symbols = run(["readelf", "--dyn-syms", "-W", program]).stdout
    check("__stack_chk_fail" in symbols, "%s has no stack protector" % name)
    if fortified:
        check(re.search(r"\b__\w+_chk\b", symbols.replace("__stack_chk_fail", "")),
              "%s calls no fortified libc function" % name)


def man_lint(src, _build):
    if shutil.which("groff") is None:
        return SKIP
    for name in man_pages(src):
        p = run(["groff", "-man", "-ww", "-z", os.path.join(src, "man", name)])
        check(p.returncode == 0 and p.stdout == "" and p.stderr == "",
              "groff warnings for %s (rc %d):\n%s%s" % (name, p.returncode, p.stdout, p.stderr))
    return 0


def render(page):
    """The page as man shows it 80 columns wide, with plain hyphens; fails on warnings."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    p = run(["man", "-l", page], env=env)
    check(p.returncode == 0, "man -l %s failed (rc %d): %s" % (page, p.returncode, p.stderr))
    check(p.stderr == "", "man -l %s warned: %s" % (page, p.stderr))
    text = p.stdout.replace("\u2010", "-").replace("\u2212", "-")
    check(max(len(line) for line in text.splitlines()) <= 80,
          "%s: rendered lines wider than 80 columns" % page)
    return text


def man_render(src, build):
    if shutil.which("man") is None:
        return SKIP
    text = render(os.path.join(src, "man", "veskor.1"))
    lines = text.splitlines()
    for section in SECTIONS:
        check(section in lines, "section %s missing from the rendered page" % section)
    flat = " ".join(text.split())
    for term in TERMS:
        check(term in flat, "the rendered page never mentions %r" % term)

    # The series generator's page explains every option its --help lists.
    generator = generator_program(build)
    if generator:
        text = render(os.path.join(src, "man", "veskor-series-generator.1"))
        lines = text.splitlines()
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
            check(section in lines, "section %s missing from the generator's page" % section)
        usage = run([generator, "--help"])
        check(usage.returncode == 0, "veskor-series-generator --help: rc %d" % usage.returncode)
        options = sorted(set(re.findall(r"(?<![\w-])--[a-z]+", usage.stdout)))
        check(len(options) >= 10, "too few options in --help: %r" % options)
        # The options explained: the tags of OPTIONS, at its indent of seven.
        after = lines[lines.index("OPTIONS") + 1:]
        section = after[:next((i for i, line in enumerate(after) if re.match(r"[A-Z]", line)),
                              len(after))]
        documented = {m.group(1) for line in section for m in [re.match(r" {7}(--[a-z]+)", line)] if m}
        for option in options:
            check(option in documented, "the generator's page does not explain %s" % option)
    return 0


def install_tree(src, build):
    prefix = tempfile.mkdtemp(prefix="veskor-install-")
    try:
        p = run(["cmake", "--install", build, "--prefix", prefix])
        check(p.returncode == 0, "cmake --install failed:\n%s%s" % (p.stdout, p.stderr))
        program = os.path.join(prefix, "bin", "veskor")
        check(os.access(program, os.X_OK), "bin/veskor not installed")
        v = run([program, "--version"])
        check((v.returncode, v.stdout) == (0, "Veskor Ver 1.55\n"),
              "installed program: %r" % ((v.returncode, v.stdout, v.stderr),))

        # The manual page of each program that is built, byte for byte.
        pages = ["veskor.1"]
        if generator_program(build):
            pages.append("veskor-series-generator.1")
        for name in pages:
            page = os.path.join(prefix, "share", "man", "man1", name + ".gz")
            check(os.path.exists(page), "share/man/man1/%s.gz not installed" % name)
            with gzip.open(page, "rb") as f, open(os.path.join(src, "man", name), "rb") as g:
                check(f.read() == g.read(), "installed manual page differs from man/%s" % name)

        # Each documentation file arrives whole, none in the place of another.
        doc = os.path.join(prefix, "share", "doc", "veskor")
        expected = {"README.md": os.path.join(src, "README.md"),
                    "doc/html-report.png": os.path.join(src, "doc", "html-report.png"),
                    "copyright": os.path.join(src, "packaging", "debian", "copyright")}
        sample = os.path.join(src, "sample")
        if os.path.isdir(sample):
            for name in os.listdir(sample):
                if not name.startswith("."):
                    expected["sample/" + name] = os.path.join(sample, name)
        with gzip.open(os.path.join(doc, "changelog.gz"), "rb") as f, \
                open(os.path.join(src, "packaging", "debian", "changelog"), "rb") as g:
            check(f.read() == g.read(), "share/doc/veskor/changelog.gz is not the changelog")
        for name, source in expected.items():
            if os.path.exists(source):
                installed = os.path.join(doc, name)
                check(os.path.exists(installed), "share/doc/veskor/%s not installed" % name)
                with open(installed, "rb") as f, open(source, "rb") as g:
                    check(f.read() == g.read(), "share/doc/veskor/%s is not %s" % (name, source))

        if generator_program(build):
            check(os.access(os.path.join(prefix, "bin", "veskor-series-generator"), os.X_OK),
                  "the series generator is built but not installed")
        return 0
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def deb(src, build):
    if shutil.which("dpkg-deb") is None or shutil.which("cpack") is None:
        return SKIP
    out = tempfile.mkdtemp(prefix="veskor-deb-")
    try:
        p = run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")])
        check(p.returncode == 0, "cpack failed:\n%s%s" % (p.stdout, p.stderr))
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        check(len(debs) == 1, "cpack made %r" % debs)
        package = os.path.join(out, debs[0])
        check(debs[0].startswith("veskor_1.55_"), "package file name %s" % debs[0])

        def field(name):
            return run(["dpkg-deb", "-f", package, name]).stdout.strip()

        check(field("Package") == "veskor", "Package: %s" % field("Package"))
        check(field("Version") == "1.55", "Version: %s" % field("Version"))
        # The Maintainer field is the build's setting, and reads "Name <address>".
        maintainer = field("Maintainer")
        configured = cache_value(build, "VESKOR_DEBIAN_MAINTAINER")
        check(maintainer == configured,
              "Maintainer: %r, but the build sets %r" % (maintainer, configured))
        check(re.fullmatch(r"[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ .]+>", maintainer),
              "Maintainer is no name and email address: %r" % maintainer)
        depends = field("Depends")
        for library in ("libc6", "libstdc++6", "libncursesw6", "zlib1g"):
            check(library in depends, "Depends lacks %s: %r" % (library, depends))

        listing = run(["dpkg-deb", "-c", package]).stdout
        paths = [line.split()[-1] for line in listing.splitlines() if line.strip()]
        for path in ("./usr/bin/veskor", "./usr/share/man/man1/veskor.1.gz"):
            check(path in paths, "%s not in the package:\n%s" % (path, listing))
        check(all(p.startswith("./usr/") or p == "./" for p in paths),
              "files outside /usr:\n%s" % listing)
        # The copyright notice: uncompressed, in the machine-readable form, covering
        # every file with a licence that is stated.
        doc = "./usr/share/doc/veskor/"
        check(doc + "copyright" in paths, "no %scopyright in the package" % doc)
        notice = package_file(package, doc + "copyright").decode("utf-8")
        paragraphs = re.split(r"\n\s*\n", notice.strip())
        check(paragraphs[0].startswith("Format: ") and "copyright-format/1.0" in paragraphs[0],
              "the copyright file does not open with its Format field:\n%s" % notice)
        files = [p for p in paragraphs if p.startswith("Files: ")]
        check(any(p.startswith("Files: *\n") for p in files), "no Files: * paragraph:\n%s" % notice)
        for paragraph in files:
            check(re.search(r"^Copyright: \S", paragraph, re.M) and
                  re.search(r"^License: \S+\n \S", paragraph, re.M),
                  "a Files paragraph without Copyright or License text:\n%s" % paragraph)

        # The changelog: compressed without a name or time stamp (the same bytes on
        # every build), its latest entry the package's name and version.
        check(doc + "changelog.gz" in paths, "no %schangelog.gz in the package" % doc)
        compressed = package_file(package, doc + "changelog.gz")
        check(compressed[:3] == b"\x1f\x8b\x08" and not compressed[3] & 0x08
              and compressed[4:8] == b"\0\0\0\0",
              "changelog.gz carries a file name or a time stamp: %r" % compressed[:10])
        entry = gzip.decompress(compressed).decode("utf-8").split("\n", 1)[0]
        check(re.match(r"veskor \(%s\) \S+; urgency=\w+$" % re.escape(field("Version")), entry),
              "the changelog's latest entry is not veskor %s: %r" % (field("Version"), entry))

        # The programs are stripped of symbols, debug information and the compiler's
        # notes, and built hardened as the build's settings ask.
        if shutil.which("readelf"):
            unpacked = os.path.join(out, "unpacked")
            check(run(["dpkg-deb", "-x", package, unpacked]).returncode == 0, "dpkg-deb -x failed")
            programs = [os.path.join(unpacked, p) for p in paths
                        if p.startswith("./usr/bin/") and not p.endswith("/")]
            for program in programs:
                sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)",
                                      run(["readelf", "-SW", program]).stdout, re.M)
                check(len(sections) > 10, "no sections read from %s" % program)
                extra = [n for n in sections if n in (".symtab", ".comment", ".note")
                         or n.startswith(".debug")]
                check(not extra, "%s keeps %s" % (os.path.basename(program), extra))
        if shutil.which("readelf") and cache_value(build, "VESKOR_HARDENING") == "ON":
            fortified = (cache_value(build, "VESKOR_SANITIZE") != "ON"
                         and cache_value(build, "VESKOR_FUZZ") != "ON"
                         and os.environ.get("VESKOR_BUILD_CONFIG") in ("Release", "RelWithDebInfo",
                                                                       "MinSizeRel"))
            for program in programs:
                check_hardened(program, fortified)

        # Every program on PATH comes with its manual page.
        programs = [p[len("./usr/bin/"):] for p in paths
                    if p.startswith("./usr/bin/") and not p.endswith("/")]
        check(programs, "no program in /usr/bin:\n%s" % listing)
        for program in programs:
            check("./usr/share/man/man1/%s.1.gz" % program in paths,
                  "/usr/bin/%s has no manual page in the package" % program)
        return 0
    finally:
        shutil.rmtree(out, ignore_errors=True)


# What .ci/run installs beyond the README's test command, and what for.
CI_ONLY = {"lintian": "the package check", "clang": "fuzzing", "libclang-rt-14-dev": "fuzzing",
           "time": "benchmarks"}


def readme_setup(src, _build):
    """The README's two set-up commands work in a root shell without sudo, and the test
    command installs what CI installs for the tests."""
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    match = re.search(r"^## Set-up[^\n]*\n(.*?)(?=^## )", readme, re.M | re.S)
    check(match, "the README has no Set-up section")
    commands = re.findall(r"^    (\S.*)$", match.group(1), re.M)
    check([c.split()[-1] for c in commands] == ["tools/demo.sh", "tools/test.sh"],
          "the Set-up section does not give the demo and the test command:\n%s" % "\n".join(commands))
    installs = {}
    for command in commands:
        steps = [step.strip() for step in command.split("&&")]
        for step in steps[:-1]:
            words = step.split()
            check(words[0] == "$(command" and words[1:3] == ["-v", "sudo)"] and words[3] == "apt-get",
                  "a set-up step that needs sudo or is no apt-get: %r" % step)
        install = [step.split() for step in steps if " apt-get install " in step]
        check(len(install) == 1 and install[0][4:6] == ["install", "-y"],
              "not one apt-get install -y in %r" % command)
        check(any(step.split()[4:] == ["update"] for step in steps),
              "no apt-get update before the install in %r" % command)
        installs[steps[-1]] = set(install[0][6:])
    check(installs["tools/demo.sh"] <= installs["tools/test.sh"],
          "the demo command installs what the test command does not: %s"
          % sorted(installs["tools/demo.sh"] - installs["tools/test.sh"]))

    with open(os.path.join(src, ".ci", "run"), encoding="utf-8") as f:
        ci = re.search(r'^packages="([^"]*)"', f.read(), re.M)
    check(ci, ".ci/run has no packages=\"...\" list")
    ci_packages = set(ci.group(1).split())
    for package in sorted(CI_ONLY):
        check(package in ci_packages, "%s (for %s) is no longer in .ci/run: update CI_ONLY"
              % (package, CI_ONLY[package]))
    tests = installs["tools/test.sh"]
    check(ci_packages - set(CI_ONLY) == tests,
          "the README's test command and .ci/run differ: only CI installs %s, only the README %s"
          % (sorted(ci_packages - set(CI_ONLY) - tests), sorted(tests - ci_packages)))
    return 0


CHECKS = {"man-lint": man_lint, "man-render": man_render, "install": install_tree, "deb": deb,
          "readme-setup": readme_setup}


def main():
    name, src, build = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    try:
        code = CHECKS[name](src, build)
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    print("skipped: a needed tool is missing" if code == SKIP else "ok")
    return code


if __name__ == "__main__":
    sys.exit(main())
