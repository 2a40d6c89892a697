"""The report page opened in headless Chromium: the charts are drawn in their colours."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_tools as rt  # noqa: E402

REPORT = None
ON_TIME = (0x3B, 0x74, 0xC4)
LATE = (0xD7, 0x30, 0x1F)
PAUSED = (0xE6, 0x9F, 0x00)
FORCED = (0x7B, 0x3F, 0xB0)
HISTOGRAM = (0x2A, 0x9D, 0x8F)


SWATCH = 14 * 12


def drawn_area(page, group, cls):
    """Pixels the page's rects of a class inside a group class cover, at the page's scale
    of one SVG unit to one pixel."""
    area = 0.0
    for g in page.iter("g"):
        if g.get("class") == group:
            for r in g.iter("rect"):
                if cls in (r.get("class") or "").split():
                    area += float(r.get("width")) * float(r.get("height"))
    return area


class Screenshot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zv-report-shot-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def shoot(self, displays, size):
        log = os.path.join(self.dir, "show.xml")
        with open(log, "wb") as f:
            f.write(rt.log_text(displays))
        html = os.path.join(self.dir, "show.html")
        result = subprocess.run([REPORT, log, "-o", html], capture_output=True, text=True)
        self.assertEqual(0, result.returncode, result.stderr)
        png = os.path.join(self.dir, "show.png")
        shot = rt.chromium_screenshot(html, png, self.dir, size=size)
        self.assertTrue(os.path.exists(png), shot.stderr.decode(errors="replace"))
        return ET.parse(html).getroot(), rt.colour_counts(png)

    def assertDrawn(self, counts, colour, expected):
        """The screenshot holds about as many pixels of the colour as the chart asks for."""
        got = rt.pixels_near(counts, colour)
        self.assertGreater(expected, 0)
        self.assertGreaterEqual(got, 0.75 * expected, f"{colour}: {got} pixels, {expected} drawn")
        self.assertLessEqual(got, 1.25 * expected, f"{colour}: {got} pixels, {expected} drawn")

    def test_bars_of_every_kind_are_drawn(self):
        page, counts = self.shoot(rt.sample_show(200), "1200,1300")
        self.assertEqual(1200 * 1300, sum(counts.values()))
        self.assertDrawn(counts, ON_TIME, drawn_area(page, "bars", "ontime") + SWATCH)
        for colour, kind in ((LATE, "late"), (PAUSED, "paused"), (FORCED, "forced")):
            expected = (drawn_area(page, "bars", kind) + drawn_area(page, "marks", kind)
                        + SWATCH)
            self.assertDrawn(counts, colour, expected)

    def test_long_show_draws_buckets_and_histogram(self):
        page, counts = self.shoot(rt.sample_show(5000, planned=400, seed=3), "1200,1300")
        self.assertEqual(0, drawn_area(page, "bars", "ontime"))
        self.assertDrawn(counts, ON_TIME, drawn_area(page, "buckets", "median") + SWATCH)
        self.assertDrawn(counts, HISTOGRAM, drawn_area(page, "bins", "hbar"))


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    rt.need("chromium", rt.CONVERT)
    unittest.main()
