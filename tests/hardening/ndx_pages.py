"""Checks the pages of a dBASE III .NDX index as another xBase program would rely on
them: every branch key is the last key of the child page it leads to, keys rise
within and across pages (equal keys by record number is not required), every leaf
lies at the same depth, and the leaves hold every record of the table once.

Usage: ndx_pages.py FILE.NDX [RECORDS]; prints what is wrong, exit 1 when anything is."""
import struct
import sys

PAGE = 512


def check(path, records=None):
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    if len(data) < PAGE or len(data) % PAGE:
        return ["%s: %d bytes, not whole pages" % (path, len(data))]
    root, pages, _, key_length, keys_max, _, entry = struct.unpack("<IIIHHHH", data[:20])
    if entry < 8 + key_length or root == 0 or root * PAGE >= len(data):
        return ["%s: header root %d, entry size %d" % (path, root, entry)]

    def entries(page):
        at = page * PAGE
        count = struct.unpack("<I", data[at:at + 4])[0]
        if count > keys_max + 1:
            problems.append("page %d holds %d entries" % (page, count))
            count = 0
        found = []
        for i in range(count + 1):  # a branch page has one pointer more than keys
            e = at + 4 + i * entry
            if e + entry > at + PAGE:
                break
            left, recno = struct.unpack("<II", data[e:e + 8])
            found.append((left, recno, data[e + 8:e + 8 + key_length]))
        return count, found

    leaf_depths, seen = set(), {}

    def walk(page, depth, visited):
        """The last key of the subtree at `page`."""
        if page in visited or page * PAGE >= len(data) or page == 0:
            problems.append("page %d is reached twice or lies outside the file" % page)
            return None
        visited.add(page)
        count, found = entries(page)
        if count == 0 or not found:
            problems.append("page %d is empty" % page)
            return None
        if found[0][0] == 0:  # a leaf
            leaf_depths.add(depth)
            keys = [k for _, _, k in found[:count]]
            for a, b in zip(keys, keys[1:]):
                if a > b:
                    problems.append("page %d: %r before %r" % (page, a, b))
            for _, recno, _ in found[:count]:
                seen[recno] = seen.get(recno, 0) + 1
            return keys[-1]
        last = None
        for i, (left, _, key) in enumerate(found[:count + 1]):
            child_last = walk(left, depth + 1, visited)
            if i < count and child_last is not None and child_last != key:
                problems.append("branch key %r of page %d is not the last key %r of its child page %d"
                                % (key.rstrip(), page, child_last.rstrip(), left))
            if last is not None and child_last is not None and child_last < last:
                problems.append("page %d: child %d ends below the one before it" % (page, left))
            last = child_last if child_last is not None else last
        return last

    walk(root, 0, set())
    if len(leaf_depths) > 1:
        problems.append("leaves at depths %s" % sorted(leaf_depths))
    twice = [r for r, n in seen.items() if n > 1]
    if twice:
        problems.append("records %s appear more than once" % twice[:5])
    if records is not None and sorted(seen) != list(range(1, records + 1)):
        problems.append("%d entries for %d records" % (len(seen), records))
    return ["%s: %s" % (path, p) for p in problems]


if __name__ == "__main__":
    found = check(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else None)
    for line in found:
        print(line)
    sys.exit(1 if found else 0)
