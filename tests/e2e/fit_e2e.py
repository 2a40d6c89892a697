"""-fit on a real screen: pictures keep their proportions in the window and in grid cells,
centred, with black margins that cover what was there before, on true-colour and palette
screens, and EXIF-turned portraits stand upright."""

import os
import struct
import subprocess

import harness

RED = (255, 0, 0)
BLACK = (0, 0, 0)


class FitTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A white picture that fills the window, then a red portrait whose margins must hide it.
        cls.single = cls.temp_folder("zvfit.")
        harness.make_pictures(cls.single, [("PNG24:a_white.png", (640, 480), "white"),
                                           ("PNG24:b_red.png", (300, 600), "#ff0000")])
        cls.portraits = cls.temp_folder("zvfitgrid.")
        harness.make_pictures(cls.portraits, [("PNG24:red%d.png" % i, (300, 600), "#ff0000") for i in range(4)])
        # Stored as a landscape, red on the left and blue on the right; EXIF orientation 6 turns
        # it into a portrait with red at the top.
        cls.turned = cls.temp_folder("zvfitexif.")
        stored = os.path.join(cls.turned, ".stored.jpg")
        subprocess.run([harness.CONVERT, "-size", "300x300", "xc:#ff0000", "-size", "300x300", "xc:#0000ff",
                        "+append", "-quality", "95", stored], check=True)
        with open(stored, "rb") as f:
            jpeg = f.read()
        os.remove(stored)
        tiff = b"II*\0" + struct.pack("<IHHHIHHI", 8, 1, 0x0112, 3, 1, 6, 0, 0)
        app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
        with open(os.path.join(cls.turned, "turned.jpg"), "wb") as f:
            f.write(jpeg[:2] + app1 + jpeg[2:])

    def shot_after(self, show, entries):
        """A screenshot once the entry before the given count has been displayed."""
        show.find_window()
        show.wait_output(" entry: ", count=entries)
        return show.screenshot(os.path.join(show.dir, "shot%d.png" % entries), window=True)

    def assert_pixels(self, show, shot, expected):
        """expected: colours by place in the window (shot holds the window alone)."""
        got = {(x, y): show.pixel(shot, x, y) for x, y in expected}
        self.assertEqual(expected, got)

    def test_portrait_is_centred_in_the_window_over_black_margins(self):
        for depth, red in (("0", RED), ("8", (224, 0, 0))):
            with self.subTest(bpp=depth):
                show = self.start(["-fit", "-bpp", depth, "-delay", "1500", self.single])
                # The white picture, then the portrait: 240 x 480 from x = 200.
                shot = self.shot_after(show, 3)
                self.assert_pixels(show, shot, {(5, 240): BLACK, (198, 10): BLACK, (202, 10): red,
                                                (437, 470): red, (441, 240): BLACK, (635, 470): BLACK})
                show.key("Escape")
                self.assertEqual(0, show.wait_exit())

    def test_portraits_keep_their_shape_in_every_cell_of_a_grid(self):
        show = self.start(["-fit", "-delay", "200", self.portraits])
        show.find_window()
        show.wait_output(" entry: ")
        show.key("2", "F1")
        # Cells of 317 x 238 (the gap takes 1 %), each portrait 119 x 238 at 99 pixels in.
        show.wait_output(" entry: ", count=10, timeout=30)
        show.pause()
        shot = show.screenshot(os.path.join(show.dir, "grid.png"), window=True)
        expected = {}
        for cx, cy in ((0, 0), (320, 0), (0, 240), (320, 240)):
            expected.update({(cx + 50, cy + 100): BLACK, (cx + 101, cy + 100): RED,
                             (cx + 216, cy + 100): RED, (cx + 220, cy + 100): BLACK,
                             (cx + 160, cy + 236): RED})
        self.assert_pixels(show, shot, expected)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_exif_turned_portrait_stands_upright_in_its_proportions(self):
        show = self.start(["-fit", "-delay", "1500", self.turned])
        shot = self.shot_after(show, 2)
        self.assert_pixels(show, shot, {(100, 240): BLACK, (540, 240): BLACK})
        top, bottom = show.pixel(shot, 320, 100), show.pixel(shot, 320, 380)
        self.assertTrue(top[0] > 200 and top[2] < 60, "top %s is not red" % (top,))
        self.assertTrue(bottom[2] > 200 and bottom[0] < 60, "bottom %s is not blue" % (bottom,))
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())


if __name__ == "__main__":
    harness.main()
