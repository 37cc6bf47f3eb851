"""The tables of a text report [Hub].TXT, read the way a person reads them and
independently of the program: each report begins with its "MHS Host" line; the
lines with column bars "|" form a table until a line that is neither a bar line nor
a rule; a line "label : number" is a figure. Used to check that the CSV tables and
the HTML page give the same figures."""
import re

RULE = re.compile(r"^[-=~]+$")
FIGURE = re.compile(r"^(\S.*\S) :\s*(-?\d+)$")
NUMBER = re.compile(r"^[-+]?\d+(\.\d+)?$")


def reports(text):
    """[(title, [table rows...], [(label, value) figures])] of a text report (str)."""
    lines = text.replace("\r\n", "\n").split("\n")
    found = []
    for i, line in enumerate(lines):
        if line.startswith(" " * 29 + "MHS Host "):
            found.append({"title": lines[i + 2].strip(), "tables": [], "figures": [], "open": False})
            continue
        if not found:
            continue
        r = found[-1]
        stripped = line.strip()
        if "|" in line:
            if not r["open"]:
                r["tables"].append([])
                r["open"] = True
            r["tables"][-1].append([c.strip() for c in line.split("|")])
        elif stripped and RULE.match(stripped) and r["open"]:
            continue
        else:
            r["open"] = False
            m = FIGURE.match(stripped)
            if m:
                r["figures"].append((m.group(1), m.group(2)))
    return [(r["title"], r["tables"], r["figures"]) for r in found]


def figures_of_row(cells):
    """The numbers of a row in order, and its words (placeholders "-" and empty cells
    left out, cells split at blanks), as two lists: what two forms of a row must share."""
    numbers, words = [], []
    for cell in cells:
        for word in cell.split():
            if NUMBER.match(word):
                numbers.append(word)
            elif word not in ("-", ""):
                words.append(word)
    return numbers, words
