"""Checks of an HTML page with Python's html.parser: that its tags balance, and the
tables it holds (the text of every cell, by row), for comparison with the text
report."""
import html.parser

import text_tables

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Balance(html.parser.HTMLParser):
    """Fails on the first end tag that does not close the element open last."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.problems, self.tags = [], [], {}

    def handle_starttag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1
        if tag not in VOID:
            self.open.append((tag, self.getpos()))

    def handle_startendtag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1

    def handle_endtag(self, tag):
        if tag in VOID:
            self.problems.append("</%s> of a void element at %s" % (tag, self.getpos()))
        elif not self.open or self.open[-1][0] != tag:
            self.problems.append("</%s> at %s closes %s" % (tag, self.getpos(), self.open[-1] if self.open else "nothing"))
        else:
            self.open.pop()


def balance_problems(page):
    """What is wrong with the nesting of the page's tags (empty when nothing), and
    how often each tag occurs."""
    p = Balance()
    p.feed(page)
    p.close()
    problems = list(p.problems)
    problems += ["<%s> opened at %s is never closed" % o for o in p.open]
    return problems, p.tags


class Tables(html.parser.HTMLParser):
    """Every <table>: its rows, each a list of cell texts, and which part (thead,
    tbody, tfoot) each row is in."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self._cell, self._part = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag in ("thead", "tbody", "tfoot"):
            self._part = tag
        elif tag == "tr" and self.tables:
            self.tables[-1].append((self._part, []))
        elif tag in ("td", "th") and self.tables:
            self._cell = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self.tables[-1][-1][1].append("".join(self._cell).strip())
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)


class Text(html.parser.HTMLParser):
    """The text of a page with its runs of white space made one blank."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)

    def text(self):
        return " ".join("".join(self.parts).split())


def text_of(page):
    p = Text()
    p.feed(page)
    p.close()
    return p.text()


def tables(page):
    p = Tables()
    p.feed(page)
    p.close()
    return p.tables


def compare_with_text(test, page, text_report):
    """Every table of the last run's reports in the text report is a table of the page,
    in order, with the same figures row by row (the body and the totals row; the
    header row is the page's own)."""
    reports = text_tables.reports(text_report)[-7:]
    wanted = [rows for _, report_tables, _ in reports for rows in report_tables]
    found = tables(page)
    test.assertGreaterEqual(len(found), len(wanted) + 2, "too few tables in the page")
    for i, rows in enumerate(wanted):
        page_rows = found[i]
        test.assertEqual(page_rows[0][0], "thead", "table %d has no header row" % i)
        body = [cells for part, cells in page_rows if part in ("tbody", "tfoot")]
        test.assertEqual(len(body), len(rows), "table %d: rows" % i)
        for text_row, (part, cells) in zip(rows, [r for r in page_rows if r[0] != "thead"]):
            test.assertEqual(text_tables.figures_of_row(cells), text_tables.figures_of_row(text_row),
                             "table %d: %r against %r" % (i, cells, text_row))
            test.assertEqual(part == "tfoot", text_row[0].startswith("TOTALS") and i in _totals_tables(reports),
                             "table %d: the totals row %r" % (i, cells))
    # The figures outside the tables ("label : number" lines), as "label: number".
    text = text_of(page)
    for _, _, figures in reports:
        for label, value in figures:
            test.assertTrue("%s: %s" % (" ".join(label.split()), value) in text, "the figure %s : %s" % (label, value))
    return found


def _totals_tables(reports):
    """The indexes of the tables whose last row is a TOTALS row in the program's reports
    (the call record log, the mail routing stats, the transfer record log)."""
    indexes, i = set(), 0
    for title, report_tables, _ in reports:
        for n, rows in enumerate(report_tables):
            if n == 0 and title in ("CALL RECORD LOG", "MAIL ROUTING STATS", "TRANSFER RECORD LOG"):
                indexes.add(i)
            i += 1
    return indexes
