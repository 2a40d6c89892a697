"""The show log as other programs read it: odd names come back byte for byte from a real XML
parser and through the report's ffconcat script, the log alone on standard output, and a log
that runs out of space."""

import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import harness

REPORT = os.path.join(os.path.dirname(harness.PROGRAM), "zelvaronix-report")


def ffconcat_paths(script):
    """The file paths of an ffconcat script as ffmpeg's concat demuxer reads them."""
    paths = []
    for line in script.split(b"\n"):
        if not line.startswith(b"file "):
            continue
        path, quoted, i = bytearray(), False, 5
        while i < len(line):
            c = line[i:i + 1]
            if c == b"'":
                quoted = not quoted
            elif c == b"\\" and not quoted:
                i += 1
                path += line[i:i + 1]
            else:
                path += c
            i += 1
        paths.append(bytes(path))
    return paths


class ShowLogTest(harness.ScreenTest):
    def test_odd_names_come_back_from_a_parser_and_the_ffconcat_script(self):
        root = self.temp_folder("zvnames.")
        harness.make_pictures(root, [("PNG24:a.png", (320, 240), "#00ff00")])
        names = [b"tab\there.png", b"\x01ctrl.png", b"latin\xe9.png", b"bad\xff\xfe.png",
                 "caf\u00e9 \u263a.png".encode(), "\uf780pua.png".encode(),
                 b"q'uote \"&<>.png"]
        for name in names:
            shutil.copy(os.path.join(root, "a.png"), os.path.join(root.encode(), name))
        os.remove(os.path.join(root, "a.png"))
        show = self.start(["-delay", "30", root])
        show.find_window()
        show.wait_output(" entry: ", count=2 * len(names) + 1)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        with open(show.log_path(), "rb") as f:
            tree = ET.fromstring(f.read())
        files = [e.get("file") for e in tree.find("imgseq") if e.tag == "img"]
        shown = {harness.name_bytes(f) for f in files}
        want = {root.encode() + b"/" + n for n in names}
        self.assertEqual(want, shown & want)
        script = os.path.join(show.dir, "show.ffconcat")
        r = subprocess.run([REPORT, show.log_path(), "--ffconcat", script], capture_output=True)
        self.assertEqual(0, r.returncode, r.stderr)
        with open(script, "rb") as f:
            paths = set(ffconcat_paths(f.read()))
        self.assertEqual(want, paths & want)
        for path in paths:
            self.assertTrue(os.path.isfile(path), path)

    def test_log_on_standard_output_holds_nothing_else(self):
        pics = self.temp_folder("zvpics.")
        harness.make_pictures(pics, [("PNG24:a.png", (320, 240), "#ff0000"),
                                     ("PNG24:b.png", (320, 240), "#0000ff")])
        # A working folder removed under the program cannot take a file, even for root.
        def removed_folder():
            gone = tempfile.mkdtemp(prefix="zvgone.")
            os.chdir(gone)
            os.rmdir(gone)

        show = self.start(["-delay", "50", pics], with_startup_files=False,
                          preexec=removed_folder)
        show.find_window()
        show.wait_for(lambda: show.stderr().count(" entry: ") >= 4, what="entries on stderr")
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        out = show.stdout()
        self.assertTrue(out.startswith("<?xml-stylesheet"), out[:200])
        tree = ET.fromstring(out.encode("latin-1"))
        self.assertGreaterEqual(len(tree.find("imgseq").findall("img")), 2)
        self.assertIn("Modifers: ", show.stderr())
        r = subprocess.run([REPORT, show.out_path], capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertRegex(r.stdout, r"Displays: [1-9]")

    def test_log_that_runs_out_of_space_is_reported_once_and_stays_a_clean_prefix(self):
        pics = self.temp_folder("zvpics.")
        harness.make_pictures(pics, [("PNG24:a.png", (64, 48), "#ff0000")])
        # The limit holds for standard output's file too, which grows more slowly than the
        # log: each display writes a longer record into the log than lines to stdout.
        limit = 30000

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

        show = self.start(["-delay", "0", pics], preexec=small_files)
        show.find_window()
        show.wait_for(lambda: "Couldn't write" in show.stderr(), what="the write failure")
        entries = show.stdout().count(" entry: ")
        # The show goes on.
        show.wait_output(" entry: ", count=entries + 20)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        failures = [l for l in show.stderr().splitlines() if "Couldn't write" in l]
        self.assertEqual(1, len(failures), failures)
        self.assertRegex(failures[0], r"^Couldn't write the show log imgseq_\d{8}_\d{6}\.xml: "
                                      r"File too large")
        text = show.log_text()
        self.assertLessEqual(len(text), limit)
        self.assertTrue(re.search(r'nextPic="0"/>\n<img file="[^"]*/a\.png"$', text), text[-300:])
        r = subprocess.run([REPORT, show.log_path()], capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("the log is unfinished", r.stderr)


if __name__ == "__main__":
    harness.main()
