"""-fps on a real screen: the caption shows the rate, the show log plans the spans the rate
gives (41 and 42 ms at 24 a second) and adds them up to the exact time, and a rate that is no
rate ends the program with its message."""

import os

import harness


class FpsTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvfps.")
        harness.make_pictures(cls.pics, [("PNG24:p%02d.png" % i, (320, 240), colour)
                                         for i, colour in enumerate(["red", "green", "blue", "white"] * 10)])

    def test_rate_paces_the_show_and_its_log(self):
        show = self.start(["-fps", "24", self.pics])
        show.find_window()
        show.wait_output(" entry: ", count=30)
        caption = show.wait_caption(lambda c: " fps  1440 bpm   (" in c)
        self.assertTrue(caption.startswith("Zelvaronix 1.0 beta 4.05  -  24 fps  1440 bpm   ("), caption)
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertIn("delay = 42\nfps = 24\n", show.stdout())
        # From the first picture of the folder on, the plan is the rate's: display n of it is
        # due n * 1000 / 24 ms after the first.
        planned = [int(r["showtime_planned"]) for _, r in show.records()[2:-1]]
        self.assertGreaterEqual(len(planned), 25)
        self.assertEqual(len(planned) * 1000 // 24, sum(planned))
        self.assertEqual({41, 42}, set(planned))

    def test_a_rate_that_is_no_rate_is_refused(self):
        for value in ("0", "-24", "fast", "1001"):
            with self.subTest(value=value):
                show = self.start(["-fps", value, self.pics])
                self.assertEqual(1, show.wait_exit())
                self.assertEqual("The -fps option requires a rate above 0 and at most 1000, such as 25, "
                                 "29.97 or 30000/1001\n", show.stderr())


if __name__ == "__main__":
    harness.main()
