#!/usr/bin/env python3
"""Fails when a source file includes a header from a folder its layer may not use.

All folders share the src/ include root, so the linker cannot catch an upward
include of a header alone; this check does. The map below is the layer map of
the README ("Working on VESKOR"): each folder lists the folders it may include
from, itself included. tests/support holds the phase tests' shared fixture and is
included as "support/..." by the tests of the phases and of run control only.
"""
import pathlib
import re
import sys

LOWER = ["base", "platform", "worktables", "report"]
ALLOWED = {
    "base": {"base"},
    "platform": {"base", "platform"},
    "worktables": {"base", "platform", "worktables"},
    "report": {"base", "platform", "report"},
    "calls": set(LOWER) | {"calls"},
    "msglog": set(LOWER) | {"msglog"},
    "transfers": set(LOWER) | {"calls", "transfers"},
    "run": set(LOWER) | {"calls", "msglog", "transfers", "run"},
    "support": set(LOWER) | {"support"},
}
TEST_ONLY = {"support": {"calls", "msglog", "transfers", "run"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def is_test_file(path):
    return path.name.endswith(("_test.cc", "_test_support.h"))


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    sources = [(p, p.relative_to(src).parts[0]) for p in src.rglob("*") if p.suffix in (".h", ".cc")]
    support = root / "tests" / "support"
    sources += [(p, "support") for p in support.glob("*.h")]
    problems = []
    for folder in sorted({f for _, f in sources}):
        if folder not in ALLOWED:
            problems.append(f"src/{folder}/ is in no layer of the map in {pathlib.Path(__file__).name}")
    for path, folder in sorted(sources):
        allowed = ALLOWED.get(folder, set())
        text = path.read_text(encoding="utf-8", errors="replace")
        for included in INCLUDE.findall(text):
            target = included.split("/")[0] if "/" in included else None
            name = path.relative_to(root)
            if target is None:
                problems.append(f"{name}: includes \"{included}\" without its folder")
                continue
            home = support.parent if target == "support" else src
            if not (home / included).is_file():
                problems.append(f"{name}: includes \"{included}\", which does not exist")
                continue
            if target not in allowed and not (
                    target in TEST_ONLY and folder in TEST_ONLY[target] and is_test_file(path)):
                problems.append(f"{name}: {folder}/ may not include \"{included}\" ({target}/ is not below it)")
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} include(s) break the layers")
        return 1
    print(f"layers: {len(sources)} files, every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
