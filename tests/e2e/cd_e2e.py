"""CD audio from the keyboard: a drive made of MP3 files through the SDL 1.2 layer over SDL 2,
and classic SDL without any drive."""

import glob
import os
import subprocess

import harness

COMPAT = (glob.glob("/usr/lib/*/sdl12-compat") or ["/usr/lib/x86_64-linux-gnu/sdl12-compat"])[0]


class CdTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvcdpics.")
        harness.make_pictures(cls.pics, [("PNG24:a.png", (640, 480), "#204080")])
        cls.tracks = cls.temp_folder("zvcdtracks.")
        for n, seconds in enumerate(["3", "65", "2"], start=1):
            subprocess.run(["sox", "-q", "-n", "-r", "22050", "-c", "1",
                            os.path.join(cls.tracks, "track%02d.mp3" % n), "synth", seconds,
                            "sine", "440", "vol", "0.2"], check=True)

    def start(self, args, drive):
        env = {"SDL_AUDIODRIVER": "dummy"}
        if drive:
            env.update(LD_LIBRARY_PATH=COMPAT, SDL12COMPAT_FAKE_CDROM_PATH=self.tracks)
        show = super().start(list(args) + ["-delay", "300", self.pics], env=env)
        show.find_window()
        show.wait_output(" entry: ")
        return show

    def test_x_lists_the_tracks_and_the_show_goes_on_to_the_end(self):
        self.assertTrue(os.path.exists(os.path.join(COMPAT, "libSDL-1.2.so.0")), COMPAT)
        show = self.start(["-audio"], drive=True)
        self.assertTrue(show.stdout().startswith("Enabling subsystem CDROM for playing cd audioZelvaronix Configuration\n"))
        show.key("x")
        show.wait_output("\tTrack 2: Length 0:2\n")
        out = show.stdout()
        self.assertIn("Found 1 CDROM devices\n", out)
        self.assertIn("Name of device 0: %s\n" % self.tracks, out)
        self.assertIn("Device 0 contains 3 tracks\n"
                      "\tTrack 0: Length 0:3\n\tTrack 1: Length 1:5\n\tTrack 2: Length 0:2\n", out)
        # Pause, resume, skip, back, stop and play again: none of them may upset the show.
        show.key("c", "c", "b", "y", "z", "v", "x", delay_ms=150)
        show.wait_output("Device 0 contains 3 tracks\n", count=1)
        n = show.stdout().count(" entry: ")
        show.wait_output(" entry: ", count=n + 2)
        self.assertNotIn("Couldn't open drive", show.stderr())
        self.assertNotIn("No CDROM devices", show.stderr())
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertTrue(show.log_text().endswith("</zvs>"))

    def test_without_a_drive_every_x_says_so(self):
        show = self.start(["-audio"], drive=False)
        show.key("x")
        show.wait_for(lambda: show.stderr().count("No CDROM devices available (") >= 1, what="first message")
        show.key("x")
        show.wait_for(lambda: show.stderr().count("No CDROM devices available (") >= 2, what="second message")
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_without_audio_the_cd_keys_do_nothing(self):
        show = self.start([], drive=True)
        show.key("x", "c", "v", "b", "y", "z", delay_ms=50)
        n = show.stdout().count(" entry: ")
        show.wait_output(" entry: ", count=n + 1)
        self.assertNotIn("CDROM", show.stdout() + show.stderr())
        self.assertNotIn("Track", show.stdout())
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())


if __name__ == "__main__":
    harness.main()
