"""The show over trees that fight it: a scan that takes seconds is ended at once by Escape,
the close button, SIGTERM or SIGHUP with a complete log, and a tree where nothing loads rests
between passes instead of spinning."""

import os
import signal
import subprocess
import tempfile
import time

import harness

# A chain of 1000 folders with 40 empty ones beside each level: quick to make, but each of
# the 40,000 listings walks a long path, so the scan takes seconds.
DEPTH = 1000
SIDE_FOLDERS = 40


def build_slow_tree(root):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(DEPTH):
        for k in range(SIDE_FOLDERS):
            os.mkdir("e%d" % k, dir_fd=fd)
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    # A finished scan would show this file at once.
    os.close(os.open("bottom.jpg", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
    os.close(fd)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class HardTreesTest(harness.ScreenTest):
    def test_a_scan_in_progress_ends_at_once(self):
        tree = tempfile.mkdtemp(prefix="zvslow.")
        # Deeper than Python's own removal can recurse.
        self.addCleanup(subprocess.run, ["rm", "-rf", tree])
        build_slow_tree(tree)
        # How long the whole scan takes here and now: an end that waited for the scan to
        # finish would come about as late.
        show = self.start(["-delay", "150", tree])
        show.find_window()
        show.wait_caption(lambda c: " ms " in c)
        began = time.monotonic()
        show.wait_output(" entry: ", timeout=120)
        scan = time.monotonic() - began
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        for how in ("Escape", "close button", "SIGTERM", "SIGHUP"):
            with self.subTest(how=how):
                show = self.start(["-delay", "150", tree])
                show.find_window()
                # The start-up picture's caption: it is on the screen and the scan has begun.
                show.wait_caption(lambda c: " ms " in c)
                sent = time.monotonic()
                if how == "Escape":
                    show.key("Escape")
                elif how == "close button":
                    show.close_window()
                else:
                    show.proc.send_signal(getattr(signal, how))
                self.assertEqual(0, show.wait_exit())
                ended = time.monotonic() - sent
                # Generous: the end comes within a look at the queue (20 ms) and a listing,
                # the whole scan takes seconds.
                self.assertNotIn(" entry: ", show.stdout(), "the scan went on to its end")
                self.assertLess(ended, scan / 2, "the whole scan takes %.1f s" % scan)
                self.assertTrue(show.log_text().endswith("</imgseq>\n</zvs>"), show.log_text())
                self.assertEqual(["init", "img"], [tag for tag, _ in show.records()])

    def test_a_tree_where_nothing_loads_rests_between_passes(self):
        tree = self.temp_folder("zvbroken.")
        for i in range(30):
            with open(os.path.join(tree, "%02d.jpg" % i), "w") as f:
                f.write("not a picture\n")
        show = self.start(["-delay", "150", tree])
        show.find_window()
        show.wait_output(" entry: ")
        started, cpu_start = time.monotonic(), cpu_seconds(show.proc.pid)
        time.sleep(3)
        wall, cpu = time.monotonic() - started, cpu_seconds(show.proc.pid) - cpu_start
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        failures = show.stderr().count("Couldn't load %s/" % tree)
        # A pass every second or so, each with its 30 messages; spinning made tens of
        # thousands a second at a whole core.
        self.assertLessEqual(failures, 30 * (int(wall) + 2), "%d messages in %.1f s" % (failures, wall))
        self.assertGreaterEqual(failures, 30)
        self.assertLess(cpu / wall, 0.3, "%.2f s of CPU in %.1f s" % (cpu, wall))
        self.assertTrue(show.log_text().endswith("</imgseq>\n</zvs>"))


if __name__ == "__main__":
    harness.main()
