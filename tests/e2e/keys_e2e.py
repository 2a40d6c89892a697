"""The show under a user's hands: real key presses through the X server (xdotool), their
effects read from standard output, the show log and screenshots."""

import os
import re
import time

import harness

COLOURS = ["#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231", "#911eb4", "#46f0f0",
           "#f032e6", "#bcf60c", "#fabebe", "#008080", "#e6beff"]


def hex_rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def entries(out):
    return re.findall(r"^ entry: (.*)$", out, re.M)


class KeysTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvkeys.")
        specs = []
        for i, colour in enumerate(COLOURS):
            folder = "abc"[i // 4]
            specs.append(("PNG24:%s/%02d.png" % (folder, i + 1), (640, 480), colour))
        harness.make_pictures(cls.pics, specs)

    def start(self, delay=250, extra=()):
        show = super().start(["-delay", str(delay)] + list(extra) + [self.pics])
        show.find_window()
        show.wait_output(" entry: ")
        return show

    def finish(self, show):
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        return show.records()

    def test_pause_toggle_and_held_space_hold_the_display(self):
        show = self.start()
        show.key("p")
        show.wait_output("P -> pause = true\n")
        time.sleep(0.8)
        show.key("p")
        show.wait_output("P -> pause = false\n")
        show.keydown("space")
        show.wait_output("pause = true\n", count=1)
        time.sleep(0.8)
        show.keyup("space")
        show.wait_output("pause = false\n", count=2)
        n = len(entries(show.stdout()))
        show.wait_output(" entry: ", count=n + 1)
        records = self.finish(show)
        paused = [r for _, r in records if int(r["paused"]) >= 400]
        self.assertEqual(2, len(paused), records)
        for r in paused:
            self.assertEqual(int(r["showtime_planned"]), 250 + int(r["paused"]))

    def test_return_forces_the_next_picture(self):
        show = self.start(delay=2000)
        show.wait_output(" entry: ", count=2)
        show.key("Return")
        show.wait_output("NEXTPIC (1) -> switch to next pic immediately\n")
        show.wait_output(" entry: ", count=3)
        records = self.finish(show)
        forced = [r for _, r in records if r["nextPic"] == "1"]
        self.assertEqual(1, len(forced), records)
        self.assertLess(int(forced[0]["showtime"]), 2000)
        self.assertEqual(forced[0]["showtime"], forced[0]["showtime_planned"])

    def test_delay_keys_with_every_modifier_row(self):
        show = self.start(delay=300)
        steps = [
            (["minus"], "MINUS -> slow down: delay = 310 ms\n"),
            (["plus"], "PLUS -> speed up: delay = 300 ms\n"),
            (["KP_Subtract"], "MINUS -> slow down: delay = 310 ms\n"),
            (["KP_Add"], "PLUS -> speed up: delay = 300 ms\n"),
            (["alt+minus"], "MINUS -> slow down: delay = 302 ms\n"),
            (["ctrl+plus"], "PLUS -> speed up: delay = 252 ms\n"),
            (["ctrl+alt+minus"], "MINUS -> slow down: delay = 504 ms\n"),
            (["ctrl+alt+plus"], "PLUS -> speed up: delay = 252 ms\n"),
            (["KP_Multiply"], "MULTIPLY -> delay = 150 -> full speed\n"),
            (["ctrl+KP_Multiply"], "MULTIPLY -> delay = 0 -> full speed\n"),
        ]
        seen = {}
        for keys, message in steps:
            show.key(*keys)
            seen[message] = seen.get(message, 0) + 1
            show.wait_output(message, count=seen[message])
        show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0 beta 4.05  -  0 ms     ("))
        out = show.stdout()
        # Each message appears in the order the keys were pressed: each is looked for only
        # after the one before.
        start = 0
        for _, message in steps:
            at = out.find(message, start)
            self.assertGreaterEqual(at, 0, "%r after position %d of:\n%s" % (message, start, out))
            start = at + 1
        self.finish(show)

    def test_left_turns_the_walk_backward(self):
        show = self.start(delay=150)
        show.wait_for(lambda: any(e.endswith("/06.png") for e in entries(show.stdout())), what="06.png")
        show.key("Left")
        show.wait_output("change direction to BACKWARD\n")
        before = len(entries(show.stdout().split("change direction to BACKWARD")[0]))
        show.wait_for(lambda: len(entries(show.stdout())) >= before + 4, what="4 more entries")
        after = [os.path.basename(e) for e in entries(show.stdout())[before:before + 4]]
        self.assertEqual(sorted(after, reverse=True), after, after)
        self.finish(show)

    def test_right_jumps_to_the_next_folder(self):
        show = self.start(delay=400)
        show.wait_for(lambda: any(e.endswith("/02.png") for e in entries(show.stdout())), what="02.png")
        show.key("Right")
        show.wait_output("changeDir(1): next\n")
        show.wait_for(lambda: len(entries(show.stdout().split("changeDir(1): next\n")[1])) >= 2,
                      what="entries after the jump")
        tail = entries(show.stdout().split("changeDir(1): next\n")[1])
        # The jump lands on the first file of b, which is passed over; the show goes on in b.
        self.assertEqual("06.png", os.path.basename(tail[0]), tail)
        self.finish(show)

    def test_repeat_random_and_restart_keys(self):
        show = self.start(delay=150)
        show.key("r")
        show.wait_output("recursive subfolders: false\n")
        show.key("r")
        show.wait_output("recursive subfolders: true\n")
        show.key("ctrl+r")
        time.sleep(0.8)
        show.key("ctrl+r")
        show.key("ctrl+Home")
        n = len(entries(show.stdout()))
        show.wait_output(" entry: ", count=n + 3)
        records = self.finish(show)
        files = [r.get("file", "") for _, r in records]
        self.assertTrue(all(f.startswith(self.pics) or f == "00_dscf2602.jpg" for f in files[1:]), files)

    def test_grid_keys_fill_cells(self):
        show = self.start(delay=60)
        show.key("3")
        show.key("F1")
        n = len(entries(show.stdout()))
        show.wait_output(" entry: ", count=n + 11)
        show.pause()
        shot = show.screenshot(os.path.join(show.dir, "grid.png"), window=True)
        # Forward fill in a 3x3 grid: the last nine displays fill the nine cells, each cell
        # wholly with its picture, from corner to corner.
        last = [COLOURS[int(os.path.basename(f)[:2]) - 1] for f in show.displayed_files()[-9:]]
        cells = []
        for r in range(3):
            for c in range(3):
                x, y = 213 * c, 160 * r
                points = [(x + 2, y + 2), (x + 207, y + 2), (x + 105, y + 78), (x + 2, y + 155),
                          (x + 207, y + 155)]
                seen = {show.pixel(shot, px, py) for px, py in points}
                self.assertEqual(1, len(seen), "cell %d,%d: %s" % (c, r, seen))
                cells.append(seen.pop())
        self.assertEqual(sorted(hex_rgb(c) for c in last), sorted(cells))
        # The gap leaves the right and bottom edge of each cell black.
        self.assertEqual((0, 0, 0), show.pixel(shot, 212, 20))
        self.assertEqual((0, 0, 0), show.pixel(shot, 20, 159))
        show.resume()
        show.key("BackSpace")
        show.key("ctrl+b")
        show.key("alt+b")
        show.key("ctrl+c")
        show.key("F2")
        show.key("ctrl+alt+2")
        # Back to forward order, so that the next pictures surely fill both places of the strip.
        show.key("F1")
        n = len(entries(show.stdout()))
        show.wait_output(" entry: ", count=n + 3)
        show.pause()
        shot = show.screenshot(os.path.join(show.dir, "strip.png"), window=True)
        # Strip layout, 2 x 2: pictures sit in one row across the middle, the top is black.
        self.assertEqual((0, 0, 0), show.pixel(shot, 100, 20))
        self.assertNotEqual((0, 0, 0), show.pixel(shot, 100, 240))
        self.assertNotEqual((0, 0, 0), show.pixel(shot, 420, 240))
        self.finish(show)

    def test_full_screen_and_back(self):
        show = self.start(delay=200)
        show.key("f")
        show.wait_output("Try to switch to fullscreen-mode\n")
        show.wait_output("Set fullscreen 640x480x32 mode\n")
        show.key("f")
        show.wait_output("Try to switch to window-mode\n")
        show.wait_output("Set 640x480x32 mode\n", count=2)
        n = len(entries(show.stdout()))
        show.wait_output(" entry: ", count=n + 2)
        self.finish(show)

    def test_full_screen_switch_during_a_picture_on_a_palette_screen(self):
        # On a depth the display does not have, SDL draws into a surface of its own that a new
        # mode replaces: the picture prepared before the switch must still be shown after it.
        show = self.start(delay=1500, extra=["-bpp", "8"])
        show.wait_output(" entry: ", count=2)
        show.key("f")
        show.wait_output("Set fullscreen 640x480x8 mode\n")
        show.wait_output(" entry: ", count=3)
        shot = show.screenshot(os.path.join(show.dir, "full.png"))
        # Full screen centres the 640 x 480 mode on the 1024 x 768 screen.
        self.assertNotEqual((0, 0, 0), show.pixel(shot, 512, 384))
        show.key("f")
        show.wait_output("Set 640x480x8 mode\n", count=2)
        show.wait_output(" entry: ", count=4)
        shot = show.screenshot(os.path.join(show.dir, "window.png"), window=True)
        self.assertNotEqual((0, 0, 0), show.pixel(shot, 320, 240))
        self.finish(show)

    def test_tap_tempo_sets_the_delay_from_the_taps(self):
        show = self.start(delay=2000)
        show.key("alt+Return")
        show.wait_output("start saving delay (showtime)\n")
        for _ in range(5):
            time.sleep(0.4)
            show.key("Return")
        time.sleep(0.2)
        show.keydown("space")
        time.sleep(0.1)
        show.keyup("space")
        show.wait_output("SPACE (KeyUp) -> calculated delay")
        out = show.stdout()
        m = re.search(r"SPACE \(KeyUp\) -> calculated delay \(out of (\d+)\): (-?\d+) ms\n", out)
        self.assertIsNotNone(m, out[-2000:])
        count = int(m.group(1))
        self.assertGreaterEqual(count, 4)
        listed = re.search(r"DelayMedianList with %d unsorted entries: ((?:-?\d+, )*)\n" % count, out)
        self.assertIsNotNone(listed, out[-2000:])
        recorded = [int(v) for v in listed.group(1).split(", ") if v]
        n = len(entries(show.stdout()))
        show.wait_output(" entry: ", count=n + 2)
        records = self.finish(show)
        # What was recorded are the show times the log holds for the tapped displays, and the
        # delay is their median less 13 ms.
        logged = [int(r["showtime"]) for _, r in records]
        self.assertTrue(any(logged[i:i + count] == recorded for i in range(len(logged))),
                        "recorded %s, logged %s" % (recorded, logged))
        self.assertEqual(sorted(recorded)[count // 2] - 13, int(m.group(2)))
        last = records[-2][1]
        self.assertEqual(m.group(2), str(int(last["showtime_planned"])))


if __name__ == "__main__":
    harness.main()
