"""A damaged file costs a moment, not the show: a PNG cut where libpng warns and a GIF that
reads for ever, beside a good picture, cost their time by their size once, are then reported
from memory on every pass without being decoded again, and never hold the good picture back;
a picture that became a FIFO after the scan is refused at once."""

import os
import signal
import struct
import time
import zlib

import harness

# A PNG cut inside its cHRM chunk: Debian 12's libpng warns about it for ever.
IHDR = b"IHDR" + struct.pack(">II", 4, 4) + b"\x08\x02\0\0\0"
CUT_PNG = (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + IHDR + struct.pack(">I", zlib.crc32(IHDR))
           + struct.pack(">I", 32) + b"cHRM" + b"\0" * 12)
# A graphic control extension that claims bytes the file does not have: read for ever.
ENDLESS_GIF = (b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
               + b"\x21\xf9\x09\x01\x00\x00\x00\x00")


def cpu_seconds(pid, field_from):
    """utime + stime (fields 14 and 15), or cutime + cstime (16 and 17), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[field_from - 3]) + int(fields[field_from - 2])) / os.sysconf("SC_CLK_TCK")


class HostileFilesTest(harness.ScreenTest):
    def test_a_damaged_file_costs_a_moment_once_and_the_good_picture_comes_every_pass(self):
        root = self.temp_folder("zvdamaged.")
        harness.make_pictures(root, [("PNG24:b_good.png", (320, 240), "#00ff00")])
        for name, data in (("a_cut.png", CUT_PNG), ("c_loop.gif", ENDLESS_GIF)):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        show = self.start(["-delay", "100", root])
        show.find_window()
        show.wait_output(" entry: ")
        began = time.time()
        time.sleep(5)
        workers = harness.children(show.proc.pid)
        # What the workers used: those still running, and those ended and waited for.
        used = sum(cpu_seconds(p, 14) for p in workers) + cpu_seconds(show.proc.pid, 16)
        elapsed = time.time() - began
        show.proc.send_signal(signal.SIGTERM)
        self.assertEqual(0, show.wait_exit(timeout=8))
        self.assertIn("<end", show.log_text())
        records = [r for tag, r in show.records() if tag == "img"]
        good = [r for r in records if r["file"] == root + "/b_good.png"]
        # The first pass waits for each damaged file a second at most, the later ones not at all.
        self.assertGreaterEqual(len(good), 6, [r["file"] for r in records])
        before_good = sum(int(r["showtime"]) for r in records[:records.index(good[0])])
        self.assertLess(before_good, 2500, records[:3])
        self.assertLess(used, elapsed, "the workers used more than one core")
        err = show.stderr()
        self.assertLess(len(err), 16 * 1024, err[-2000:])
        for name in ("a_cut.png", "c_loop.gif"):
            # One line a pass, none for a pass the show did not reach.
            lines = err.count("Couldn't load %s/%s: " % (root, name))
            self.assertGreaterEqual(lines, len(good) - 1, err[-2000:])
            self.assertLessEqual(lines, len(good) + 1, err[-2000:])
        self.assertIn("c_loop.gif: took longer than 1 s\n", err)

    def test_a_picture_that_became_a_fifo_is_refused_at_once(self):
        for workers in ("default", "0"):
            with self.subTest(workers=workers):
                root = self.temp_folder("zvfifo.")
                harness.make_pictures(root, [("PNG24:a.png", (320, 240), "#ff0000"),
                                             ("PNG24:b.png", (320, 240), "#0000ff")])
                args = ["-delay", "300"] + (["-workers", "0"] if workers == "0" else []) + [root]
                show = self.start(args)
                show.find_window()
                show.wait_output(" entry: ")
                os.remove(os.path.join(root, "b.png"))
                os.mkfifo(os.path.join(root, "b.png"))
                show.wait_for(lambda: "b.png: Not a regular file\n" in show.stderr(), timeout=8,
                              what="the FIFO refused")
                show.wait_output(" entry: %s/a.png" % root, count=2, timeout=8)
                show.key("Escape")
                self.assertEqual(0, show.wait_exit(timeout=8))
                self.assertNotIn("took longer", show.stderr())

    def test_a_picture_replaced_during_the_show_is_shown_as_it_is_now(self):
        root = self.temp_folder("zvreplaced.")
        harness.make_pictures(root, [("PNG24:only.png", (320, 240), "#ff0000")])
        show = self.start(["-delay", "200", "-width", "320", "-height", "240", root])
        show.find_window()
        show.wait_displays(3)
        # As a program that saves a file does: a new file renamed over the old one.
        harness.make_pictures(root, [("PNG24:new.png", (320, 240), "#0000ff")])
        os.rename(os.path.join(root, "new.png"), os.path.join(root, "only.png"))
        replaced_at = len(show.displayed_files())
        # The read-ahead had prepared the old file once ahead, not thirty times: the next
        # displays but one show the new file.
        show.wait_displays(3)
        show.pause()
        shot = show.screenshot(os.path.join(root, "shot.png"), window=True)
        r, g, b = show.pixel(shot, 160, 120)
        self.assertGreater(b, 200, (r, g, b))
        self.assertLess(r, 50, (r, g, b))
        self.assertLessEqual(len(show.displayed_files()) - replaced_at, 6)

    def test_a_picture_beside_a_thousand_nested_empty_folders_leaves_the_show_quick(self):
        root = self.temp_folder("zvnested.")
        harness.make_pictures(root, [("PNG24:pic.png", (320, 240), "#ff0000")])
        # Made and removed a level at a time: os.makedirs and shutil.rmtree recurse once for
        # each, past Python's limit.
        levels = []
        for _ in range(1000):
            levels.append(os.path.join(levels[-1] if levels else root, "d"))
            os.mkdir(levels[-1])
        self.addCleanup(lambda: [os.rmdir(level) for level in reversed(levels)])
        show = self.start(["-delay", "100", root])
        show.find_window()
        show.wait_displays(5, timeout=10)
        started = time.time()
        show.proc.send_signal(signal.SIGTERM)
        self.assertEqual(0, show.wait_exit(timeout=10))
        self.assertLess(time.time() - started, 3)
        times = [int(r["showtime"]) for tag, r in show.records() if tag == "img"][1:-1]
        # Each display as long as planned, not the walk's time round the folders.
        self.assertLess(max(times), 400, times)


if __name__ == "__main__":
    harness.main()
