"""The show over a real folder tree: every file in name order, hidden and special files left
out, a link loop entered once, odd names kept byte for byte, and the walk started again."""

import os
import re
import shutil

import harness


class CollectionTest(harness.ScreenTest):
    def test_tree_is_shown_in_name_order_and_again(self):
        root = self.temp_folder("zvtree.")
        harness.make_pictures(root, [
            ("PNG24:e.png", (320, 240), "#ff0000"),
            ("PNG24:a.png", (320, 240), "#00ff00"),
            ("PNG24:b/d.png", (320, 240), "#0000ff"),
            ("PNG24:b/c.png", (320, 240), "#ffff00"),
            ("PNG24:B c/x y.png", (320, 240), "#00ffff"),
            ("PNG24:.hidden/h.png", (320, 240), "#ffffff"),
            ("PNG24:.h.png", (320, 240), "#ffffff"),
        ])
        shutil.copy(os.path.join(root, "a.png"), os.path.join(root.encode(), b"\xe9t\xe9.png"))
        with open(os.path.join(root, "notes.txt"), "w") as f:
            f.write("not a picture\n")
        os.mkfifo(os.path.join(root, "pipe"))
        os.symlink(".", os.path.join(root, "b", "loop"))
        os.symlink("missing", os.path.join(root, "dangling"))
        os.mkdir(os.path.join(root, "empty"))

        show = self.start(["-delay", "40", root])
        show.find_window()
        show.wait_output(" entry: ", count=16)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        out = show.stdout()
        names = [e[len(root) + 1:] for e in re.findall(r"^ entry: (.*)$", out, re.M)]
        one_pass = ["B c/x y.png", "a.png", "b/c.png", "b/d.png", "e.png", "notes.txt",
                    "\xe9t\xe9.png"]
        self.assertEqual(one_pass + one_pass, names[:14])
        self.assertIn("Couldn't load %s/notes.txt: " % root, show.stderr())
        shown = [r["file"][len(root) + 1:] for tag, r in show.records()[2:] if tag == "img"]
        self.assertEqual([n for n in one_pass if n != "notes.txt"], shown[:6])

    def test_missing_folder_says_so_and_waits_for_the_user(self):
        show = self.start(["nosuchfolder"])
        show.find_window()
        show.wait_output("No files found in 'nosuchfolder/*'.\n")
        show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0"))
        show.close_window()
        self.assertEqual(0, show.wait_exit())
        self.assertNotIn(" entry: ", show.stdout())


if __name__ == "__main__":
    harness.main()
