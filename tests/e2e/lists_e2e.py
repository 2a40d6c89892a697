"""Lists and replays as a user runs them: a list with a time for each picture and groups that
the next-folder key moves between, a list on standard input, and a show played back from its
log, compared with the original by the report tool."""

import os
import re
import shlex
import shutil
import subprocess
import time

import harness

REPORT = os.path.join(os.path.dirname(harness.PROGRAM), "zelvaronix-report")


def planned_by_file(show):
    """{file: set of showtime_planned} over the img elements of the finished log but the last,
    which the end of the show closed."""
    planned = {}
    for tag, a in show.records()[:-1]:
        if tag == "img":
            planned.setdefault(os.path.basename(a["file"]), set()).add(int(a["showtime_planned"]))
    return planned


class ListTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvlist.")
        harness.make_pictures(cls.pics, [("PNG24:%s.png" % c, (160, 120), c)
                                         for c in ("red", "green", "blue", "yellow")])

    def path(self, name):
        return os.path.join(self.pics, name + ".png")

    def test_times_are_planned_and_the_next_folder_key_moves_between_groups(self):
        listing = os.path.join(self.pics, "show.txt")
        with open(listing, "w") as f:
            f.write("# the first group\n%s\t700\n%s\t700\n\n%s\t700\n%s\n" % (
                self.path("red"), self.path("green"), self.path("blue"), self.path("yellow")))
        show = self.start(["-delay", "250", "-list", listing])
        show.find_window()
        show.wait_for(lambda: any(f.endswith("red.png") for f in show.displayed_files()),
                      what="the first picture of the list")
        # While red is on the screen, green is waited for: the key jumps over it into the next
        # group, which the walk then moves on in, as it does in the next folder of a tree.
        show.key("Right")
        show.wait_displays(5, timeout=20)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        files = [os.path.basename(f) for f in show.displayed_files()]
        self.assertEqual(["red.png", "yellow.png", "red.png", "green.png"], files[1:5], files)
        planned = planned_by_file(show)
        for name in ("red.png", "green.png"):
            self.assertEqual({700}, planned[name], planned)
        self.assertEqual({250}, planned["yellow.png"], planned)

    def test_a_list_on_standard_input(self):
        text = "%s\t300\n%s\t300\n" % (self.path("green"), os.path.join(self.pics, "none.png"))
        feed = os.path.join(self.pics, "stdin.txt")
        with open(feed, "w") as f:
            f.write(text)
        show = self.start(["-list", "-"],
                          wrap=lambda argv: ["sh", "-c", 'exec "$0" "$@" < %s' % shlex.quote(feed)]
                          + argv)
        show.find_window()
        show.wait_for(lambda: show.displayed_files().count(self.path("green")) >= 2,
                      what="the listed picture twice")
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertIn("Couldn't load %s" % os.path.join(self.pics, "none.png"), show.stderr())

    def test_a_list_that_cannot_be_read_ends_the_start(self):
        show = self.start(["-list", os.path.join(self.pics, "absent.txt")])
        self.assertEqual(1, show.wait_exit())
        self.assertIn("Couldn't open the list %s: No such file or directory"
                      % os.path.join(self.pics, "absent.txt"), show.stderr())


class ReplayTest(harness.ScreenTest):
    def test_a_show_with_pauses_and_a_tapped_tempo_is_played_back_as_it_was(self):
        pics = self.temp_folder("zvreplay.")
        harness.make_pictures(pics, [("PNG24:%d.png" % i, (160, 120), c)
                                     for i, c in enumerate(("red", "green", "blue", "white"))])
        original = self.start(["-delay", "200", pics])
        original.find_window()
        original.wait_displays(4)
        original.key("p")
        time.sleep(0.6)
        original.key("p")
        original.key("alt+Return")
        for _ in range(3):
            time.sleep(0.3)
            original.key("Return")
        original.keydown("space")
        time.sleep(0.3)
        original.keyup("space")
        original.wait_displays(4)
        original.key("Escape")
        self.assertEqual(0, original.wait_exit())
        log = original.log_path()
        kept = os.path.join(pics, "kept.xml")
        shutil.copy(log, kept)
        records = original.records()
        # One picture is gone by the time of the replay: its time stays, as a black gap.
        gone = os.path.join(pics, "2.png")
        os.remove(gone)

        started = time.time()
        replay = self.start(["-replay", kept])
        length = sum(int(a["showtime"]) for _, a in records) / 1000.0
        self.assertEqual(0, replay.wait_exit(timeout=length + 20))
        took = time.time() - started
        self.assertIn("Couldn't load %s" % gone, replay.stderr())
        replayed = replay.records()
        self.assertEqual([a.get("file") for _, a in records], [a.get("file") for _, a in replayed])
        # A generous bound on real time: the replay ends after the original's length, never
        # long after it.
        self.assertGreater(took, length - 0.5)

        compared = subprocess.run([REPORT, "--compare", kept, replay.log_path()], capture_output=True,
                                  text=True)
        self.assertEqual(0, compared.returncode, compared.stderr)
        found = re.search(r"compared (\d+) displays: largest difference (\d+) ms .*median (\d+) ms",
                          compared.stdout)
        self.assertTrue(found, compared.stdout)
        self.assertEqual(len(records) - 1, int(found.group(1)), compared.stdout)
        self.assertLessEqual(int(found.group(3)), 20, compared.stdout)
        # The same number of displays, of the same files but for the start-up picture, which
        # is each show's own copy in its own folder.
        self.assertEqual(["the files of 1 display differ, the first at display 0: %s/00_dscf2602.jpg"
                          " in %s, %s/00_dscf2602.jpg in %s" % (original.dir, kept, replay.dir,
                                                                replay.log_path())],
                         compared.stdout.splitlines()[1:], compared.stdout)


if __name__ == "__main__":
    harness.main()
