"""-crossfade on a real screen: between two flat pictures the screen mixes them while the new one
blends in, and shows the new one alone from the moment it is displayed and recorded, on time; a
forced advance ends the blend with the new picture alone; a palette screen says once that it
cannot blend, and the show goes on with cuts."""

import os
import time

import harness

BLUE = (0, 0, 255)
RED = (255, 0, 0)
SPOTS = ((320, 240), (5, 5), (634, 474))


class CrossfadeTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pictures = cls.temp_folder("zvxfade.")
        harness.make_pictures(cls.pictures, [("PNG24:a_blue.png", (640, 480), "#0000ff"),
                                             ("PNG24:b_red.png", (640, 480), "#ff0000")])

    def wait_shown(self, show, name, timeout=30):
        """Waits until name is displayed; the time it was seen, soon after its log record."""
        show.wait_for(lambda: any(f.endswith(name) for f in show.displayed_files()), timeout, name)
        return time.time()

    def shot(self, show, name):
        return show.screenshot(os.path.join(show.dir, name), window=True)

    def assert_mixed(self, colour, what):
        """Red and blue both strictly between none and full, nothing of green."""
        r, g, b = colour
        self.assertTrue(10 < r < 245 and 10 < b < 245 and g == 0, "%s: %s is not a mix of %s and %s"
                        % (what, colour, BLUE, RED))

    def assert_alone(self, show, shot, colour, what):
        got = {spot: show.pixel(shot, *spot) for spot in SPOTS}
        self.assertEqual({spot: colour for spot in SPOTS}, got, what)

    def test_the_new_picture_blends_in_and_is_alone_when_due(self):
        # The blend takes the last 3 s of the 4 planned: red begins to show 1 s after blue is
        # displayed, and once red is displayed it stays alone for 1 s before blue blends in again.
        show = self.start(["-delay", "4000", "-crossfade", "3000", self.pictures])
        show.find_window()
        blue_at = self.wait_shown(show, "a_blue.png")
        time.sleep(max(0.0, blue_at + 1.8 - time.time()))
        early = show.pixel(self.shot(show, "early.png"), 320, 240)
        time.sleep(max(0.0, blue_at + 3.4 - time.time()))
        late = show.pixel(self.shot(show, "late.png"), 320, 240)
        self.wait_shown(show, "b_red.png")
        self.assert_alone(show, self.shot(show, "due.png"), RED, "once red is displayed")
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

        self.assert_mixed(early, "0.8 s into the blend")
        self.assert_mixed(late, "2.4 s into the blend")
        self.assertGreater(late[0], early[0], "the blend went back to blue: %s then %s" % (early, late))
        self.assertLess(late[2], early[2], "the blend went back to blue: %s then %s" % (early, late))
        # The display of red was made when it was due, not after the blend.
        records = dict((os.path.basename(r.get("file", "")), r) for _, r in show.records())
        blue = records["a_blue.png"]
        self.assertEqual("4000", blue["showtime_planned"])
        self.assertLessEqual(abs(int(blue["showtime"]) - 4000), 50, blue)
        self.assertEqual("", show.stderr())

    def test_a_forced_advance_ends_the_blend_with_the_new_picture_alone(self):
        show = self.start(["-delay", "8000", "-crossfade", "8000", self.pictures])
        show.find_window()
        blue_at = self.wait_shown(show, "a_blue.png")
        time.sleep(max(0.0, blue_at + 2.0 - time.time()))
        self.assert_mixed(show.pixel(self.shot(show, "mixed.png"), 320, 240), "before Return")
        show.key("Return")
        self.wait_shown(show, "b_red.png", timeout=5)
        self.assert_alone(show, self.shot(show, "forced.png"), RED, "after Return")
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        records = dict((os.path.basename(r.get("file", "")), r) for _, r in show.records())
        self.assertEqual("1", records["a_blue.png"]["nextPic"])
        self.assertLess(int(records["a_blue.png"]["showtime"]), 6000)

    def test_a_palette_screen_says_so_once_and_cuts(self):
        show = self.start(["-bpp", "8", "-delay", "300", "-crossfade", "200", self.pictures])
        show.find_window()
        self.wait_shown(show, "b_red.png")
        show.wait_displays(2)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertEqual("-crossfade needs a screen of 15 bits or more; the pictures change "
                         "without it\n", show.stderr())


if __name__ == "__main__":
    harness.main()
