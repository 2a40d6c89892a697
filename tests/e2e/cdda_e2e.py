"""A CD read digitally and played through the sound card: a disc image of three tones played
with -audio -cdda, heard through SDL's disk audio driver, which writes what is played to a
file. Runs on whichever SDL 1.2 the show is started with (test.sh runs it on both)."""

import glob
import math
import os
import struct

import harness

RATE = 44100
# One tone a track, each long enough to outlast the keys pressed during it.
TONES = [(300, 8), (600, 8), (1200, 4)]


def make_disc(folder):
    """disc.bin of raw CD audio, one tone a track, and its disc.cue; the image's path."""
    cue = 'FILE "disc.bin" BINARY\n'
    sector = 0
    with open(os.path.join(folder, "disc.bin"), "wb") as out:
        for n, (hz, seconds) in enumerate(TONES, start=1):
            sectors = seconds * 75
            frames = [int(8000 * math.sin(2 * math.pi * hz * i / RATE)) for i in range(sectors * 588)]
            out.write(b"".join(struct.pack("<hh", v, v) for v in frames))
            cue += "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n" % (
                n, sector // 4500, sector // 75 % 60, sector % 75)
            sector += sectors
    path = os.path.join(folder, "disc.cue")
    with open(path, "w") as f:
        f.write(cue)
    return path


def heard(path):
    """What the file of 16-bit stereo samples holds, as runs of 50 ms blocks: [sound, blocks],
    the sound "silence" or the tone to the nearest 50 Hz."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    block = RATE // 20
    left = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])[0::2]
    runs = []
    for b in range(0, len(left) - block + 1, block):
        part = left[b:b + block]
        if max(abs(v) for v in part) < 300:
            sound = "silence"
        else:
            crossings = sum(1 for i in range(1, block) if (part[i - 1] < 0) != (part[i] < 0))
            sound = str(int(round(crossings / 2 / (block / RATE) / 50) * 50))
        if runs and runs[-1][0] == sound:
            runs[-1][1] += 1
        else:
            runs.append([sound, 1])
    return runs


def sounds(path, least=4):
    """The sounds of the file in order, each held at least least blocks (a change between two
    tones leaves a block of neither)."""
    order = []
    for sound, blocks in heard(path):
        if blocks >= least and (not order or order[-1] != sound):
            order.append(sound)
    return order


class CddaTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvcddapics.")
        harness.make_pictures(cls.pics, [("PNG24:a.png", (640, 480), "#204080"),
                                         ("PNG24:b.png", (640, 480), "#408020")])
        cls.disc = make_disc(cls.temp_folder("zvcddadisc."))

    def start_show(self, source, env=None):
        self.sound = os.path.join(self.temp_folder("zvcddasound."), "heard.raw")
        # SDL writes a buffer of 2048 frames (46 ms) every SDL_DISKAUDIODELAY ms: as fast as
        # they are played.
        run_env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.sound,
                   "SDL_DISKAUDIODELAY": "46"}
        run_env.update(env or {})
        show = self.start(["-audio", "-cdda"] + source + ["-delay", "300", self.pics], env=run_env)
        show.find_window()
        show.wait_output(" entry: ")
        return show

    def wait_heard(self, show, order, what):
        show.wait_for(lambda: sounds(self.sound)[-len(order):] == order, timeout=20, what=what)

    def test_the_keys_are_heard_on_the_sound_card(self):
        show = self.start_show([self.disc])
        show.key("x")
        show.wait_output("\tTrack 2: Length 0:4\n")
        self.assertIn("Found 1 CDROM devices\n"
                      "Name of device 0: %s\n"
                      "Device 0 contains 3 tracks\n"
                      "\tTrack 0: Length 0:8\n\tTrack 1: Length 0:8\n\tTrack 2: Length 0:4\n" % self.disc,
                      show.stdout())
        self.wait_heard(show, ["300"], "track 1's tone after x")
        show.key("b")
        self.wait_heard(show, ["300", "600"], "track 2's tone after b")
        show.key("c")
        self.wait_heard(show, ["600", "silence"], "silence while paused")
        # The pictures go on while the disc is paused and played.
        n = show.stdout().count(" entry: ")
        show.wait_output(" entry: ", count=n + 2)
        show.key("c")
        self.wait_heard(show, ["600", "silence", "600"], "the same track after resuming")
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertTrue(show.log_text().endswith("</zvs>"))
        # Silence before the first sectors came, and nothing after resuming but track 2 until
        # Escape stopped it.
        order = sounds(self.sound)
        if order[:1] == ["silence"]:
            order = order[1:]
        self.assertEqual(["300", "600", "silence", "600"], order, heard(self.sound))
        self.assertEqual([], show_messages(show.stderr()))

    def test_without_a_drive_or_a_sound_card_the_show_goes_on(self):
        cases = [([self.disc], {"SDL_AUDIODRIVER": "nosuchdriver"},
                  "Couldn't play the disc in %s: no sound output (" % self.disc)]
        # Where a drive is, the first one found would play.
        if not glob.glob("/dev/sr[0-9]*") and not os.path.exists("/dev/cdrom"):
            cases.append(([], {}, "No CDROM devices available (no CD drive found)\n"))
        for source, env, message in cases:
            with self.subTest(message=message):
                show = self.start_show(source, env)
                show.key("x")
                show.wait_for(lambda: show.stderr().count(message) >= 1, what="first message")
                n = show.stdout().count(" entry: ")
                show.wait_output(" entry: ", count=n + 2)
                show.key("x")
                show.wait_for(lambda: show.stderr().count(message) >= 2, what="second message")
                show.key("Escape")
                self.assertEqual(0, show.wait_exit())
                self.assertTrue(show.log_text().endswith("</zvs>"))


def show_messages(err):
    """The lines of standard error but those SDL's disk driver prints about itself."""
    return [line for line in err.splitlines()
            if not ("disk" in line and "audio driver" in line) and "Writing to file" not in line]


if __name__ == "__main__":
    harness.main()
