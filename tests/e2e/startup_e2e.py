"""Start-up, the start-up picture, the end of the show and the start-up failures, as a user
runs the program."""

import os
import signal
import struct
import time

import harness

HEADER_RE = (r'<\?xml-stylesheet type="text/xsl" href="info.xsl" \?>\n<!--\n'
             r'<\?xml-stylesheet type="text/xsl" href="avisynth.xsl" \?>\n-->\n\n<zvs>\n'
             r'<app name="zelvaronix" version="1.0 beta 4.05"/>\n<imgseq basedir="[^"]*">\n')
CAPTION_RE = (r"^Zelvaronix 1\.0 beta 4\.05  -  150 ms  6\.67 fps  400 bpm   "
              r"\(\d+ ms  [0-9.]+ fps  \d+ bpm\) $")


def icon_transparency(path=os.path.join(harness.DEMO, "icon_zelvaro.bmp")):
    """Row by row from the top, whether each pixel of an 8-bit BMP has the colour of its
    top-left pixel, which the show makes transparent."""
    with open(path, "rb") as f:
        bmp = f.read()
    offset, = struct.unpack_from("<I", bmp, 10)
    width, height = struct.unpack_from("<ii", bmp, 18)
    stride = (width + 3) & ~3
    rows = [bmp[offset + r * stride:offset + r * stride + width] for r in range(abs(height))]
    if height > 0:
        rows.reverse()
    key = rows[0][0]
    return [index == key for row in rows for index in row]


class StartupTest(harness.ScreenTest):
    def test_startup_picture_is_shown_captioned_and_logged_then_escape_ends(self):
        empty = self.temp_folder("zvempty.")
        show = self.start([empty])
        show.find_window()
        caption = show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0"))
        self.assertRegex(caption, CAPTION_RE)
        out = show.stdout()
        self.assertTrue(out.startswith(
            "Zelvaronix Configuration\n------------------------\ndelay = 150\npause = false\n"
            "recDir = true\nnofade = 1\nspeedy = 0\nflip = 0\ndesired_bpp = 0\nvideo_flags = 0\n"
            "filefilter = *.jpg\n---------------------\n\nSet 640x480x32 mode\n"
            "(video surface located in system memory)\nTransparent pixel of icon: ("), out)
        self.assertIn("(image surface located in system memory)\n", out)
        # The start-up picture is on the screen: its dark title card, not the black of a new window.
        shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
        self.assertNotEqual((0, 0, 0), show.pixel(shot, 320, 200))
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertIn("ESCAPE -> normal exitus\n", show.stdout())
        text = show.log_text()
        self.assertRegex(text, "^" + HEADER_RE + r'<start time="[^"]+" sec="\d+" ms="\d+"/>\n<init showtime=')
        self.assertTrue(text.endswith("</imgseq>\n</zvs>"), text[-80:])
        records = show.records()
        self.assertEqual(["init", "img"], [tag for tag, _ in records])
        init, startup = records[0][1], records[1][1]
        self.assertEqual("00_dscf2602.jpg", startup["file"])
        self.assertGreater(int(init["sleep"]), 0)
        # Due delay ms after the start: a generous bound, never a tight one.
        self.assertGreaterEqual(int(init["showtime"]), 150)
        self.assertLess(int(init["showtime"]), 1500)
        self.assertEqual("150", init["showtime_planned"])

    def test_window_icon_and_icon_name_as_the_sdl_in_use_can_set_them(self):
        show = self.start([self.temp_folder("zvicon.")])
        show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0"))
        icon_name, hints, net_icon = show.window_properties("WM_ICON_NAME", "WM_HINTS",
                                                            "_NET_WM_ICON")
        if show.sdl_is_compat():
            # SDL 2 has no icon name; the icon goes to the window as a 32 x 32 ARGB picture,
            # transparent where the icon has its top-left colour.
            self.assertIsNone(icon_name)
            self.assertEqual([32, 32], net_icon[:2])
            self.assertEqual(icon_transparency(), [pixel >> 24 == 0 for pixel in net_icon[2:]])
        else:
            # An icon pixmap with its mask (WM_HINTS flags 4 and 32; the pixmap is field 3,
            # the mask field 7), and the icon name the start-up gives.
            self.assertEqual("zelvaro.bmp", icon_name)
            self.assertTrue(hints[0] & 4 and hints[3], hints)
            self.assertTrue(hints[0] & 32 and hints[7], hints)
            self.assertIsNone(net_icon)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_quit_event_and_signals_end_the_show_cleanly(self):
        for how in ("close button", "SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(how=how):
                empty = self.temp_folder("zvempty.")
                show = self.start([empty])
                show.find_window()
                show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0"))
                if how == "close button":
                    show.close_window()
                else:
                    show.proc.send_signal(getattr(signal, how))
                self.assertEqual(0, show.wait_exit())
                self.assertNotIn("ESCAPE", show.stdout())
                self.assertTrue(show.log_text().endswith("</imgseq>\n</zvs>"))
                self.assertEqual(2, len(show.records()))
                show.close()

    def test_a_hangup_ignored_at_start_leaves_the_show_running(self):
        # As nohup starts it: the show was meant to outlive its terminal.
        empty = self.temp_folder("zvempty.")
        show = self.start([empty], preexec=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        show.find_window()
        show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0"))
        show.proc.send_signal(signal.SIGHUP)
        time.sleep(0.5)
        self.assertIsNone(show.proc.poll())
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertTrue(show.log_text().endswith("</imgseq>\n</zvs>"))

    def test_full_screen_double_buffer_and_speedy_at_start(self):
        empty = self.temp_folder("zvempty.")
        show = self.start(["-fullscreen", "-flip", "-speedy", empty])
        show.find_window()
        show.wait_caption(lambda c: c.startswith("Zelvaronix 1.0"))
        out = show.stdout()
        self.assertIn("speedy = 1\nflip = 0\n", out)
        self.assertIn("video_flags = %d\n" % (0x80000000 - 2**32 + 0x40000000), out)
        self.assertIn("Set fullscreen 640x480x32 mode\n", out)
        self.assertIn("Converting picture\n", show.stderr())
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())

    def test_missing_startup_files_are_reported_and_the_show_goes_on(self):
        empty = self.temp_folder("zvempty.")
        show = self.start([empty], with_startup_files=False)
        show.find_window()
        show.wait_for(lambda: "Couldn't load 00_dscf2602.jpg: " in show.stderr(), what="load failure")
        err = show.stderr()
        self.assertIn("Couldn't load icon_zelvaro.bmp: ", err)
        self.assertEqual(harness.STARTUP_CAPTION, show.caption())
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertEqual(["init"], [tag for tag, _ in show.records()])

    def test_command_line_failures_exit_1_with_only_the_log_header(self):
        cases = [
            (["-delay"], "The -delay option requires an argument\n"),
            (["-width", "0"], "The -width option requires an argument\n"),
            (["-width", "abc"], "The -width option requires an argument\n"),
            (["-height"], "The -height option requires an argument\n"),
            (["-bpp"], "The -bpp option requires an argument\n"),
            (["-width", "100000", "-height", "100000"], None),
            # Refused before a beat session is joined.
            (["-link", "-beats", "0"], "The -beats option requires a number of beats from 1/64 to "
             "1000, such as 1, 2, 1/2 or 0.25\n"),
            (["-link", "-quantum", "-4"], "The -quantum option requires a number of beats from 1/64 "
             "to 1000, such as 4\n"),
            (["-link", "-link-offset", "x"], "The -link-offset option requires whole ms from -1000 "
             "to 1000, such as 20 or -15\n"),
            (["-beats", "2"], "The -beats option needs -link\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                show = self.start(args)
                self.assertEqual(1, show.wait_exit())
                if message is None:
                    self.assertRegex(show.stderr(), r"^Couldn't set 100000x100000x0 video mode: .+\n$")
                else:
                    self.assertEqual(message, show.stderr())
                self.assertRegex(show.log_text(), "^" + HEADER_RE + "$")

    def test_sdl_init_failure_is_reported(self):
        show = self.start([], env={"SDL_VIDEODRIVER": "nosuchdriver"})
        self.assertEqual(1, show.wait_exit())
        self.assertRegex(show.stderr(), r"^Couldn't initialize SDL: .+\n$")
        self.assertRegex(show.log_text(), "^" + HEADER_RE + "$")


if __name__ == "__main__":
    harness.main()
