"""demo/info.xsl applied by xsltproc: well-formed XHTML with the facts, a bar per display and
one table row per display."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_tools as rt  # noqa: E402

XSL = None
H = "{http://www.w3.org/1999/xhtml}"
S = "{http://www.w3.org/2000/svg}"

# The report's sample show, as the show writes it (which adds no line end after </zvs>).
with open(os.path.join(sys.path[0], "example_show.xml"), "rb") as f:
    EXAMPLE = f.read().removesuffix(b"\n")


class InfoXsl(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zv-report-xslt-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def transform(self, log_bytes):
        log = os.path.join(self.dir, "imgseq.xml")
        with open(log, "wb") as f:
            f.write(log_bytes)
        out = os.path.join(self.dir, "page.html")
        result = subprocess.run(["xsltproc", "-o", out, XSL, log], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("", result.stderr)
        lint = subprocess.run(["xmllint", "--noout", out], capture_output=True, text=True)
        self.assertEqual(0, lint.returncode, lint.stderr)
        return ET.parse(out).getroot()

    def facts(self, page):
        rows = page.find(f".//{H}section[@id='facts']").iter(f"{H}tr")
        return {r.find(f"{H}th").text: "".join(r.find(f"{H}td").itertext()) for r in rows}

    def body_rows(self, page):
        return page.find(f".//{H}section[@id='records']//{H}tbody").findall(f"{H}tr")

    def bars(self, page):
        chart = page.find(f".//{S}svg[@id='timeline-chart']")
        return chart.find(f"{S}g[@class='bars']").findall(f"{S}rect")

    def test_example_log(self):
        page = self.transform(EXAMPLE)
        facts = self.facts(page)
        self.assertEqual("zelvaronix 1.0 beta 4.05", facts["Program"])
        self.assertEqual("/home/u/shows", facts["Folder"])
        self.assertEqual("6", facts["Displays"])
        self.assertEqual("2.693 s (2693 ms)", facts["Total show time"])
        self.assertEqual("2.390 s (2390 ms)", facts["Planned time"])
        self.assertEqual("1.1268 (+12.68 %)", facts["Drift (total / planned)"])
        self.assertEqual("2 of 6", facts["Late displays (sleep < 0)"])
        self.assertEqual("1.500 s in 2 displays", facts["Time paused"])
        self.assertEqual("1 of 6", facts["Forced displays (nextPic > 0)"])
        self.assertEqual("2.844 s", facts["Run time (start to end mark)"])

        bars = self.bars(page)
        self.assertEqual(["late", "ontime", "paused", "paused", "forced", "ontime"],
                         [b.get("class") for b in bars])
        heights = [float(b.get("height")) for b in bars]
        self.assertEqual(max(heights), heights[2])
        self.assertEqual(min(heights), heights[5])

        rows = self.body_rows(page)
        self.assertEqual(6, len(rows))
        cells = ["".join(td.itertext()) for td in rows[3].findall(f"{H}td")]
        self.assertEqual(["4", "pics/c.jpg", "797", "797", "796", "-146", "500", "0", "0",
                          "late paused"], cells)
        self.assertEqual("late paused", rows[3].get("class"))
        self.assertIsNone(rows[1].get("class"))

    def test_sample_show_with_odd_names(self):
        displays = rt.sample_show(150)
        odd = ["Tom & \"Jerry\" <1>.jpg", "it's.jpg", "caf\u00e9 \u263a.jpg", "  spaced  .jpg"]
        for i, name in enumerate(odd):
            displays[10 + i]["file"] = name
        page = self.transform(rt.log_text(displays, basedir="/home/o'neil & co"))
        self.assertEqual("/home/o'neil & co", self.facts(page)["Folder"])
        rows = self.body_rows(page)
        self.assertEqual(150, len(rows))
        self.assertEqual(150, len(self.bars(page)))
        for i, name in enumerate(odd):
            self.assertEqual(name, rows[10 + i].findall(f"{H}td")[1].text)
        late = sum(1 for d in displays if d["sleep"] < 0)
        self.assertEqual(f"{late} of 150", self.facts(page)["Late displays (sleep < 0)"])
        marks = page.find(f".//{S}g[@class='marks']")
        self.assertEqual(late, len(marks.findall(f"{S}rect[@class='late']")))

    def test_log_without_displays_or_basedir(self):
        page = self.transform(rt.log_text([], basedir=None))
        self.assertEqual("0", self.facts(page)["Displays"])
        self.assertEqual("\u2014 (not recorded)", self.facts(page)["Folder"])
        self.assertEqual([], self.body_rows(page))


if __name__ == "__main__":
    XSL = sys.argv.pop(1)
    rt.need("xsltproc", "xmllint")
    unittest.main()
