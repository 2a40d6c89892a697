"""Palette screens: every picture brings its colours (or the default palette) to an 8-bit
screen, and -fade fades them out and back in after each display."""

import os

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
        shot = show.screenshot(os.path.join(show.dir, "shot.png"))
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
        shot = show.screenshot(os.path.join(show.dir, "shot.png"))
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
        shot = show.screenshot(os.path.join(show.dir, "shot.png"))
        # Between fades the picture shows in its own colours again (or is mid-fade: a shade
        # of red or black, never another hue).
        r, g, b = show.pixel(shot, 320, 240)
        self.assertEqual((0, 0), (g, b), (r, g, b))
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())


if __name__ == "__main__":
    harness.main()
