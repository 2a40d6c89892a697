"""The ffconcat script of a small show rendered by ffmpeg: the video lasts as long as the show
and shows each picture at its time."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_tools as rt  # noqa: E402

REPORT = None
FRAME = 1 / 25

# Name (relative to the show's folder unless absolute), colour, size, show time in ms.
PICTURES = (
    ("plain.jpg", (220, 30, 30), "320x240", 900),
    ("it's here.jpg", (30, 200, 40), "200x300", 1234),
    ('Tom & "Jerry" <1>.jpg', (30, 60, 220), "640x480", 451),
    ("caf\u00e9 \u263a.jpg", (240, 220, 20), "100x80", 35),
    ("sub dir/deep.jpg", (20, 210, 210), "300x300", 12),
    ("plain.jpg", (220, 30, 30), "320x240", 797),
    ("ABSOLUTE", (230, 120, 20), "320x200", 2000),
    ("it's here.jpg", (30, 200, 40), "200x300", 61),
    ("caf\u00e9 \u263a.jpg", (240, 220, 20), "100x80", 1500),
)


def probe_duration(video):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=nw=1:nk=1", video],
                         capture_output=True, text=True, check=True)
    return float(out.stdout.strip())


class Render(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zv-report-ffmpeg-")
        self.dir = self.tmp.name
        self.show = os.path.join(self.dir, "o'neil's show")
        absolute = os.path.join(self.dir, "elsewhere", "abs.jpg")
        displays, self.timeline, start = [], [], 0
        for name, colour, size, ms in PICTURES:
            path = absolute if name == "ABSOLUTE" else os.path.join(self.show, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if not os.path.exists(path):
                subprocess.run([rt.CONVERT, "-size", size, "xc:rgb(%d,%d,%d)" % colour, path],
                               check=True)
            displays.append({"file": path if name == "ABSOLUTE" else name, "showtime": ms,
                             "planned": ms, "sleep": 20, "paused": 0, "nextPic": 0})
            self.timeline.append((start, ms, colour))
            start += ms
        self.total = start / 1000
        self.log = os.path.join(self.dir, "imgseq_20040105_100000.xml")
        with open(self.log, "wb") as f:
            f.write(rt.log_text(displays, basedir=self.show))
        # The script lives elsewhere, so relative paths in it would point nowhere.
        os.makedirs(os.path.join(self.dir, "out"))
        self.concat = os.path.join(self.dir, "out", "show.ffconcat")
        result = subprocess.run([REPORT, self.log, "--ffconcat", self.concat],
                                capture_output=True, text=True)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("", result.stderr)

    def tearDown(self):
        self.tmp.cleanup()

    def render(self, *rate):
        video = os.path.join(self.dir, "out", "show%s.mp4" % "".join(rate))
        result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat",
                                 "-safe", "0", "-i", self.concat, "-vf", "scale=640:480",
                                 *rate, video], capture_output=True, text=True, timeout=120)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("", result.stderr.strip())
        return video

    def test_video_lasts_as_long_as_the_show(self):
        for rate in ((), ("-r", "25")):
            with self.subTest(rate=rate):
                duration = probe_duration(self.render(*rate))
                self.assertLessEqual(abs(duration - self.total), FRAME + 1e-6,
                                     f"video {duration} s, show {self.total} s")

    def test_each_picture_is_on_screen_at_its_time(self):
        video = self.render("-r", "25")
        for start, ms, colour in self.timeline:
            if ms < 200:
                continue
            middle = (start + ms / 2) / 1000
            frame = os.path.join(self.dir, "frame.png")
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "%.3f" % middle,
                            "-i", video, "-frames:v", "1", frame], check=True)
            counts = rt.colour_counts(frame)
            near = rt.pixels_near(counts, colour, tolerance=24)
            self.assertGreater(near, 0.9 * 640 * 480, f"{colour} at {middle} s")


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    rt.need("ffmpeg", "ffprobe", rt.CONVERT)
    unittest.main()
