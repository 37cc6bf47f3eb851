"""The HTML report of the sample series in a real browser, Debian's headless
Chromium (the module is skipped, exit code 77, where it is not installed):

- screenshots at 1280 and 390 pixels wide are not blank: decoded with zlib, they
  hold text and the colours of the charts;
- on a phone the page does not scroll sideways. The page has no script and forbids
  one, so the layout is measured from outside: the page as it is goes into a
  390-pixel iframe (srcdoc) of a test page, whose script compares the page's scroll
  width with its width and lists every element that reaches past the right edge
  outside a table's own scroll box. The 390-pixel screenshot agrees: its right
  margin is empty;
- the rendered DOM (--dump-dom) holds every table with the figures of the text
  report.

VESKOR_README_SCREENSHOT=FILE keeps the 1280-pixel screenshot (the README's)."""
import html
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import browser
import page_checks
import png
from harness import VeskorTestCase, run_veskor

CHROMIUM = browser.find()
if CHROMIUM is None:
    print("chromium is not installed: the browser tests are skipped")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.abspath(os.path.join(HERE, "..", "..", "sample", "NORTH"))
OK_GREEN = (0x2E, 0x7D, 0x32)  # the colour of the OK calls

PROBE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">
<iframe id="page" style="border:0;width:390px;height:20000px" srcdoc="%s"></iframe>
<pre id="probe">not loaded</pre>
<script>
var frame = document.getElementById("page");
frame.addEventListener("load", function () {
  var doc = frame.contentDocument, root = doc.documentElement, past = [];
  doc.querySelectorAll("body *").forEach(function (e) {
    if (e.getBoundingClientRect().right > root.clientWidth + 0.5 && !e.closest(".scroll")) {
      var name = typeof e.className === "string" ? e.className : e.className.baseVal;
      past.push(e.tagName + "." + name);
    }
  });
  var boxes = doc.querySelectorAll(".scroll").length;
  document.getElementById("probe").textContent = JSON.stringify(
      {scrollWidth: root.scrollWidth, width: root.clientWidth, past: past.slice(0, 20), boxes: boxes,
       scripts: doc.scripts.length});
});
</script></body></html>"""


class HtmlReportInABrowser(VeskorTestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="veskor-browser-")
        cls.result = run_veskor([SAMPLE, "NOPAUSE", "HTML"], directory=cls.dir)
        cls.page = os.path.join(cls.dir, "NORTH.HTM")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.assertEqual(self.result.code, 0, self.result.console[-500:])

    def shot(self, width, height):
        out = os.path.join(self.dir, "shot-%d.png" % width)
        image = png.decode(browser.screenshot(CHROMIUM, self.page, width, height, out))
        self.assertEqual((image.width, image.height), (width, height))
        return image, out

    def assertNotBlank(self, image, label):
        colours, dark, white, green = set(), 0, 0, 0
        for y in range(0, image.height, 2):
            for x in range(0, image.width, 2):
                p = image.pixel(x, y)[:3]
                colours.add(p)
                if sum(p) < 300:
                    dark += 1
                if p == (255, 255, 255):
                    white += 1
                if p == OK_GREEN:
                    green += 1
        seen = (image.width // 2) * (image.height // 2)
        self.assertGreater(len(colours), 32, label + ": hardly any colours")
        self.assertGreater(dark / seen, 0.01, label + ": no text")
        self.assertGreater(white / seen, 0.3, label + ": no background")
        self.assertGreater(green, 50, label + ": no chart of calls")

    def test_screenshots_are_not_blank_and_keep_their_margin(self):
        wide, path = self.shot(1280, 1000)
        self.assertNotBlank(wide, "1280")
        if os.environ.get("VESKOR_README_SCREENSHOT"):
            shutil.copyfile(path, os.environ["VESKOR_README_SCREENSHOT"])
        phone, _ = self.shot(390, 2400)
        self.assertNotBlank(phone, "390")
        # The page keeps a margin on the right: nothing is drawn in it (the first
        # 2400 pixels hold charts and the call record log's wide table).
        for y in range(phone.height):
            for x in range(phone.width - 10, phone.width):
                self.assertEqual(phone.pixel(x, y)[:3], (255, 255, 255), "drawn at %d,%d of the 390 screenshot" % (x, y))

    def test_no_sideways_scroll_on_a_phone(self):
        with open(self.page, encoding="utf-8") as f:
            report = f.read()
        probe = os.path.join(self.dir, "probe.html")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(PROBE % html.escape(report, quote=True))
        dom = browser.dump_dom(CHROMIUM, probe)
        found = re.search(r'<pre id="probe">([^<]*)</pre>', dom)
        self.assertIsNotNone(found, "no probe in the DOM")
        self.assertNotEqual(found.group(1), "not loaded")
        measured = json.loads(html.unescape(found.group(1)))
        self.assertEqual(measured["width"], 390, measured)
        self.assertLessEqual(measured["scrollWidth"], measured["width"], measured)
        self.assertEqual(measured["past"], [], measured)
        self.assertGreaterEqual(measured["boxes"], 13, measured)
        self.assertEqual(measured["scripts"], 0, measured)

    def test_the_rendered_page_holds_every_table_of_the_text_report(self):
        dom = browser.dump_dom(CHROMIUM, self.page)
        page_checks.compare_with_text(self, dom, self.result.read("NORTH.TXT").decode("cp437"))
        self.assertEqual(dom.count("<svg class=\"plot\""), 11)
        self.assertIn("6 SESSION ERRORS DETECTED.", dom)


if __name__ == "__main__":
    unittest.main()
