"""Palette screens: every picture brings its colours (or the default palette) to an 8-bit
screen, and -fade fades them out and back in after each display."""

import os
import subprocess

import harness


class PaletteTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvpics.")
        # PNG24: a one-colour PNG would otherwise be written with a palette of its own.
        harness.make_pictures(cls.pics, [("PNG24:red.png", (640, 480), "#ff0000")])

    def test_true_colour_picture_gets_the_default_palette_on_an_8_bit_screen(self):
        show = self.start(["-bpp", "8", "-delay", "300", self.pics])
        show.find_window()
        show.wait_output(" entry: ", count=2)
        shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
        self.assertIn("Set 640x480x8 mode", show.stdout())
        # Pure red is drawn with the default palette's brightest red, (224, 0, 0).
        self.assertEqual((224, 0, 0), show.pixel(shot, 320, 240))
        self.assertNotIn("Warning: Couldn't set all of the colors", show.stderr())
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_same_picture_on_a_true_colour_screen_keeps_its_colour(self):
        show = self.start(["-delay", "300", self.pics])
        show.find_window()
        show.wait_output(" entry: ", count=2)
        shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
        self.assertEqual((255, 0, 0), show.pixel(shot, 320, 240))
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_fade_runs_after_each_display_and_restores_the_colours(self):
        show = self.start(["-bpp", "8", "-fade", "-delay", "200", self.pics])
        show.find_window()
        show.wait_output("testwin: fading over\n", count=3)
        out = show.stdout()
        self.assertIn("nofade = 0\n", out)
        self.assertIn("testwin: fading out...\ntestwin: fading in...\ntestwin: fading over\n", out)
        show.wait_output(" entry: ", count=3)
        shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
        # Between fades the picture shows in its own colours again (or is mid-fade: a shade
        # of red or black, never another hue).
        r, g, b = show.pixel(shot, 320, 240)
        self.assertEqual((0, 0), (g, b), (r, g, b))
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_one_bit_pictures_keep_their_first_colour_when_scaled(self):
        # 1-bit PNGs, black where the one before is white: a black half through which the
        # picture before showed would be white. Three of them, so that a grid cell too gets
        # a different picture each time.
        pics = self.temp_folder("zvbits.")
        for name, black in (("a.png", "0,0 159,239"), ("b.png", "160,0 319,239"),
                            ("c.png", "0,0 159,239")):
            subprocess.run([harness.CONVERT, "-size", "320x240", "xc:white", "-fill", "black",
                            "-draw", "rectangle " + black, "-define", "png:bit-depth=1",
                            "-define", "png:color-type=0", os.path.join(pics, name)],
                           check=True)
        show = self.start(["-delay", "150", pics])
        show.find_window()
        # The grid fills forward: in the random order four pictures may leave a cell empty.
        for keys, (w, h) in (((), (640, 480)), (("2", "F1"), (320, 240))):
            for k in keys:
                show.key(k)
            # A new grid starts on a cleared screen; every cell has a picture after four
            # displays (counted in the show log: pictures may be read ahead of their display).
            show.wait_displays(4)
            for _ in range(2):
                show.wait_displays(2)
                show.pause()
                shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
                show.resume()
                left = show.pixel(shot, w // 4, h // 2)
                right = show.pixel(shot, 3 * w // 4, h // 2)
                self.assertEqual({(0, 0, 0), (255, 255, 255)}, {left, right}, (keys, left, right))
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

if __name__ == "__main__":
    harness.main()
