"""Pictures that crash or hang their decoder: the show reports each at its turn, goes on, and
still ends at once on Escape or SIGTERM while a worker is stuck; no worker outlives it."""

import os
import signal
import struct
import time

import harness

# An XPM cut inside its colours: SDL_image's reader goes past what it read.
CRASHING_XPM = (b'/* XPM */\nstatic char *x[] = {\n"4 4 2 1",\n"a c #ff0000",\n"b c #0000ff",\n'
                b'"abab",\n"baba"')[:70]
# A graphic control extension that claims bytes the file does not have: read for ever. Its
# screen of 9000 x 9000 gives it the longest time a picture may take, 10 s.
ENDLESS_GIF = (b"GIF89a" + struct.pack("<HHBBB", 9000, 9000, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
               + b"\x21\xf9\x09\x01\x00\x00\x00\x00")


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class WorkersTest(harness.ScreenTest):
    def test_a_stuck_decoder_costs_one_picture_and_never_the_show(self):
        root = self.temp_folder("zvhostile.")
        harness.make_pictures(root, [
            ("PNG24:a.png", (320, 240), "#ff0000"),
            ("PNG24:c.png", (320, 240), "#0000ff"),
        ])
        for name, data in (("b_crash.xpm", CRASHING_XPM), ("d_endless.gif", ENDLESS_GIF)):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        for how in ("Escape", "SIGTERM"):
            with self.subTest(how=how):
                show = self.start(["-delay", "100", "-workers", "2", root])
                show.find_window()
                workers = show.wait_for(lambda: harness.children(show.proc.pid), what="the workers")
                show.wait_for(lambda: "b_crash.xpm: crashed while decoding\n" in show.stderr(),
                              what="the crash reported")
                show.wait_output(" entry: %s/d_endless.gif" % root)
                time.sleep(1)
                started = time.time()
                if how == "Escape":
                    show.key("Escape")
                else:
                    show.proc.send_signal(signal.SIGTERM)
                self.assertEqual(0, show.wait_exit(timeout=8))
                # The worker's limit is 10 s; the show did not wait for it.
                self.assertLess(time.time() - started, 5)
                err = show.stderr()
                self.assertEqual(1, err.count("Couldn't load %s/b_crash.xpm: " % root), err)
                self.assertNotIn("d_endless.gif", err)
                shown = [r["file"] for tag, r in show.records() if tag == "img"]
                self.assertIn(root + "/a.png", shown)
                self.assertIn(root + "/c.png", shown)
                self.assertIn("<end", show.log_text())
                deadline = time.time() + 5
                while any(alive(p) for p in workers) and time.time() < deadline:
                    time.sleep(0.05)
                self.assertEqual([], [p for p in workers if alive(p)])


if __name__ == "__main__":
    harness.main()
