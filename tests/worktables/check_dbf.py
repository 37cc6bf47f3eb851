#!/usr/bin/python3
"""Reads tables the kit wrote with two independent .DBF readers (dbfread and dbf)
and checks every field of every record against what the kit says it stored.
Exit 77 (skipped) only when a reader module is not installed."""
import datetime
import os
import subprocess
import sys
import tempfile

try:
    import dbfread
    import dbf
except ImportError as e:
    print("skipped: %s" % e)
    sys.exit(77)


def expected_records(path):
    tables = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            fields = dict(p.split("=", 1) for p in parts[2:])
            tables.setdefault(parts[0], []).append((int(parts[1]), fields))
    return tables


def want_value(kind, text):
    """The value a reader should give for a stored text."""
    if kind == "D":
        if text.strip() == "":
            return None
        return datetime.date(int(text[0:4]), int(text[4:6]), int(text[6:8]))
    if kind == "N":
        return int(text) if text.strip() else None
    return text.rstrip()


def main():
    writer = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([writer, work], check=True)
        expected = expected_records(os.path.join(work, "EXPECTED.TXT"))
        for table, records in expected.items():
            path = os.path.join(work, table + ".DBF")
            # dbfread
            t = dbfread.DBF(path, encoding="cp437", char_decode_errors="strict")
            kinds = {f.name: f.type for f in t.fields}
            got = list(t)
            if len(got) != len(records) or len(records) == 0:
                failures.append("%s: dbfread sees %d records, kit %d" % (table, len(got), len(records)))
            for (recno, fields), row in zip(records, got):
                for name, text in fields.items():
                    want = want_value(kinds[name], text)
                    have = row[name]
                    if isinstance(have, str):
                        have = have.rstrip()
                    if have != want:
                        failures.append("dbfread %s %d %s: %r != %r" % (table, recno, name, have, want))
            # dbf
            d = dbf.Table(path)
            d.open(dbf.READ_ONLY)
            if len(d) != len(records):
                failures.append("%s: dbf sees %d records, kit %d" % (table, len(d), len(records)))
            for (recno, fields), row in zip(records, d):
                for name, text in fields.items():
                    have = row[name.lower()]
                    want = want_value(kinds[name], text)
                    if kinds[name] == "D":
                        have = None if not have else datetime.date(have.year, have.month, have.day)
                    elif isinstance(have, str):
                        have = have.rstrip()
                    elif kinds[name] == "N" and have is not None:
                        have = int(have)
                    if have != want:
                        failures.append("dbf %s %d %s: %r != %r" % (table, recno, name, have, want))
            d.close()
    for f in failures[:20]:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


sys.exit(main())
