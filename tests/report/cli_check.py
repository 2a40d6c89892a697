"""The command line of zelvaronix-report: outputs, exit status and messages for bad input."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_tools as rt  # noqa: E402

REPORT = None
LINK_LOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "link_show.xml")


def link_log():
    with open(LINK_LOG, "rb") as f:
        return f.read()


def run(*args):
    return subprocess.run([REPORT, *args], capture_output=True, text=True, timeout=30)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zv-report-cli-")
        self.dir = self.tmp.name
        self.log = self.write("imgseq_20040105_100000.xml", rt.log_text(rt.sample_show(20)))

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertFails(self, result, status, *phrases):
        self.assertEqual(status, result.returncode, result.stderr)
        self.assertEqual("", result.stdout)
        for phrase in phrases:
            self.assertIn(phrase, result.stderr)

    def test_writes_both_outputs(self):
        html = os.path.join(self.dir, "r.html")
        concat = os.path.join(self.dir, "s.ffconcat")
        result = run(self.log, "-o", html, "--ffconcat", concat)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("", result.stderr)
        with open(html, encoding="utf-8") as f:
            self.assertIn("imgseq_20040105_100000.xml", f.read())
        with open(concat, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual("ffconcat version 1.0", lines[0])
        self.assertEqual("file '/shows/pics/dscf2600.jpg'", lines[2])
        result = run(f"--output={html}", self.log, f"--ffconcat={concat}")
        self.assertEqual(0, result.returncode, result.stderr)

    def test_prints_the_facts_without_outputs(self):
        result = run(self.log)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("Displays: 20\n", result.stdout)
        self.assertIn("Program: zelvaronix 1.0 beta 4.05\n", result.stdout)

    def test_prints_the_beat_session_of_a_link_show(self):
        link = self.write("link.xml", link_log())
        result = run(link)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("Beat sync: Link, every 1/2 beat, quantum 4, offset -20 ms, starting at "
                      "120 BPM\n", result.stdout)
        self.assertIn("Tempo changes: 2\n", result.stdout)
        html = os.path.join(self.dir, "link.html")
        self.assertEqual(0, run(link, "-o", html).returncode)
        with open(html, encoding="utf-8") as f:
            page = f.read()
        self.assertIn('<section id="tempo-changes">', page)
        self.assertIn("<td>978 ms</td><td>127.5</td><td>120</td>", page)
        old = run(self.log)
        self.assertNotIn("Beat sync", old.stdout)
        self.assertNotIn("Tempo changes", old.stdout)

    def test_usage_errors(self):
        for args, phrase in (((), "no show log given"),
                             (("-o",), "-o needs a file name"),
                             ((self.log, "--ffconcat"), "--ffconcat needs a file name"),
                             ((self.log, "--ffconcat="), "--ffconcat= needs a file name"),
                             ((self.log, "--frobnicate"), "unknown option --frobnicate"),
                             ((self.log, self.log), "one show log at a time")):
            with self.subTest(args=args):
                self.assertFails(run(*args), 2, "zelvaronix-report: " + phrase, "usage:")
        result = run("--help")
        self.assertEqual(0, result.returncode)
        self.assertIn("usage: zelvaronix-report LOG.xml", result.stdout)

    def test_bad_input(self):
        html = os.path.join(self.dir, "r.html")
        cases = (
            (os.path.join(self.dir, "missing.xml"), "missing.xml: cannot open: No such file"),
            (self.dir, ": cannot read: Is a directory"),
            (self.write("text.xml", b"holiday pictures\n"), "text.xml: not a show log"),
            (self.write("other.xml", b"<?xml version='1.0'?><svg/>"),
             "other.xml: not a show log (its root element is <svg>, not <zvs>)"),
            (self.write("bad.xml", rt.log_text(rt.sample_show(3)).replace(
                b'jpg" showtime="', b'jpg" showtime="x', 1)),
             'bad.xml:11: attribute "showtime" of <img> is not a number: "x'),
            (self.write("bad_tempo.xml", link_log().replace(
                b'tempo="127.5"', b'tempo="0"', 1)),
             'bad_tempo.xml:14: attribute "tempo" of <img> is not a tempo: "0" (a tempo is a '
             'number of BPM above 0 with at most 2 decimals)'),
        )
        for path, phrase in cases:
            with self.subTest(path=path):
                self.assertFails(run(path, "-o", html), 1, "zelvaronix-report: ", phrase)
        self.assertFalse(os.path.exists(html))

    def test_unwritable_output(self):
        missing = os.path.join(self.dir, "no", "such", "r.html")
        self.assertFails(run(self.log, "-o", missing), 1, f"{missing}: cannot create")

    def test_unfinished_log_is_reported_not_refused(self):
        text = rt.log_text(rt.sample_show(10), finished=False)
        cut = self.write("cut.xml", text + b'<img file="pics/next.jpg"')
        html = os.path.join(self.dir, "cut.html")
        result = run(cut, "-o", html)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("cut.xml: the log is unfinished (it stops at line 21: unclosed token); "
                      "reporting the 10 displays it holds", result.stderr)
        with open(html, encoding="utf-8") as f:
            page = f.read()
        self.assertIn("The log is unfinished", page)
        self.assertIn("pics/next.jpg", page)

    def test_compares_the_display_times_of_two_logs(self):
        show = rt.sample_show(10)
        later = [dict(d) for d in show]
        later[3]["showtime"] += 40
        later[6]["file"] = "pics/other.jpg"
        a = self.write("a.xml", rt.log_text(show))
        b = self.write("b.xml", rt.log_text(later))
        cut = self.write("cut.xml", rt.log_text(later[:7], finished=False)
                         + b'<img file="pics/next.jpg"')
        # Relative files are named from their log's basedir.
        files = "the files of 1 display differ, the first at display 6: /shows/pics/dscf2606.jpg in "
        result = run("--compare", a, b)
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.assertEqual("compared 10 displays: largest difference 40 ms (display 4), "
                         "median 40 ms\n"
                         f"{files}{a}, /shows/pics/other.jpg in {b}\n", result.stdout)
        # A replay from another folder names the original's files with its basedir.
        elsewhere = [dict(d, file="/shows/" + d["file"]) for d in show]
        moved = self.write("moved.xml", rt.log_text(elsewhere, basedir="/replays"))
        result = run("--compare", a, moved)
        self.assertEqual((0, "compared 10 displays: largest difference 0 ms (display 0), "
                          "median 0 ms\n"), (result.returncode, result.stdout))
        result = run("--compare", a, cut)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("compared 7 displays: largest difference 40 ms (display 4), "
                         "median 0 ms\n"
                         f"{a} has 10 displays, {cut} has 7 displays: the last 3 displays of {a} "
                         "are not compared\n"
                         f"{files}{a}, /shows/pics/other.jpg in {cut}\n", result.stdout)
        self.assertIn("cut.xml: the log is unfinished (it stops at line 18: unclosed token); "
                      "comparing the 7 displays it holds", result.stderr)

        self.assertFails(run("--compare", a, os.path.join(self.dir, "missing.xml")), 1,
                         "zelvaronix-report: ", "missing.xml: cannot open: No such file")
        html = os.path.join(self.dir, "r.html")
        for args, phrase in ((("--compare", a), "--compare needs two show logs"),
                             (("--compare", a, "-o", html), "--compare needs two show logs"),
                             (("--compare", a, b, "-o", html),
                              "--compare takes no other show log or option"),
                             ((a, "--compare", a, b),
                              "--compare takes no other show log or option"),
                             (("--compare", a, b, "--compare", a, b), "one comparison at a time")):
            with self.subTest(args=args):
                self.assertFails(run(*args), 2, "zelvaronix-report: " + phrase, "usage:")
        self.assertFalse(os.path.exists(html))

    def test_empty_show_has_no_video(self):
        log = self.write("empty.xml", rt.log_text([]))
        concat = os.path.join(self.dir, "e.ffconcat")
        self.assertFails(run(log, "--ffconcat", concat), 1, "holds no display to render")


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    unittest.main()
