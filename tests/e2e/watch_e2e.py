"""Watched folders in the real show: pictures copied in during the show join the walk in name
order, a picture still being written is not shown until it is closed, a removed one leaves
without a word, and -newest shows a new picture at once and then the ones before it."""

import os
import shutil
import time

import harness


def names(files, root):
    return [f[len(root) + 1:] for f in files if f.startswith(root + "/")]


class WatchTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stock = cls.temp_folder("zvstock.")
        harness.make_pictures(cls.stock, [
            ("PNG24:%s.png" % n, (320, 240), c)
            for n, c in (("a", "#ff0000"), ("b", "#00ff00"), ("c", "#0000ff"),
                         ("d", "#ffff00"), ("e", "#00ffff"), ("f", "#ff00ff"))])

    def folder_with(self, *pictures):
        root = self.temp_folder("zvwatch.")
        for name in pictures:
            shutil.copy(os.path.join(self.stock, name), root)
        return root

    def test_copied_pictures_join_in_name_order_and_a_half_written_one_waits(self):
        root = self.folder_with("b.png", "d.png")
        show = self.start(["-delay", "150", "-watch", root])
        show.find_window()
        show.wait_for(lambda: names(show.displayed_files(), root), what="a first picture")
        for name in ("e.png", "a.png", "c.png"):
            shutil.copy(os.path.join(self.stock, name), root)
        with open(os.path.join(self.stock, "f.png"), "rb") as f:
            data = f.read()
        with open(os.path.join(root, "f.png"), "wb") as half:
            half.write(data[:len(data) // 2])
            half.flush()
            show.wait_displays(6)
            half.write(data[len(data) // 2:])
            before_close = len(show.displayed_files())
        os.remove(os.path.join(root, "d.png"))
        removed_at = len(show.displayed_files())
        show.wait_displays(12)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

        shown = names(show.displayed_files(), root)
        self.assertNotIn("f.png", shown[:before_close], "shown before it was closed")
        self.assertNotIn("Couldn't load", show.stderr())
        # A whole pass begun after d went: everything in name order, d left out.
        later = shown[removed_at + 1:]
        start = later.index("a.png")
        self.assertEqual(["a.png", "b.png", "c.png", "e.png", "f.png"], later[start:start + 5],
                         shown)

    def test_newest_shows_a_new_picture_at_once_then_the_one_before(self):
        root = self.folder_with("a.png", "b.png", "c.png")
        show = self.start(["-delay", "3000", "-newest", root])
        show.find_window()
        show.wait_for(lambda: names(show.displayed_files(), root), timeout=20,
                      what="a first picture")
        self.assertEqual(["c.png"], names(show.displayed_files(), root))
        copied = time.monotonic()
        shutil.copy(os.path.join(self.stock, "d.png"), root)
        show.wait_for(lambda: "d.png" in names(show.displayed_files(), root), timeout=5,
                      what="d on the screen")
        # Generous: the delay is 3 s, so only a new picture shown at once comes this soon.
        self.assertLess(time.monotonic() - copied, 1.5)
        show.wait_displays(1, timeout=10)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertEqual(["c.png", "d.png", "c.png"], names(show.displayed_files(), root)[:3])


if __name__ == "__main__":
    harness.main()
