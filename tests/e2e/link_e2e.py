"""Shows on one Link session, each in a network namespace of the test's own so that their
discovery never leaves it: they agree on tempo and phase, a tempo proposed by one moves the
other, and a show alone keeps a steady tempo. Bounds are generous: the timing figures are the
benchmark's (bench/link)."""

import os
import re
import statistics

import harness
import netns
from remote_e2e import Client

# Small pictures of their own for each show: the figures here are about the beat, not loading.
COLOURS = ["red", "orange", "gold", "lime", "teal", "royalblue", "purple", "gray"]


def off_beat_ms(event, beats):
    """How far the display is from the nearest slot, in ms at the session's tempo."""
    slot = round(event["beat"] / beats) * beats
    return abs(event["beat"] - slot) * 60000 / event["tempo"]


def assert_on_the_beat(test, events, beats):
    """Most displays on their beat; a loaded machine may make a few of them late."""
    off = sorted(off_beat_ms(e, beats) for e in events)
    test.assertLess(statistics.median(off), 5, "ms off the beat: %s" % off)
    test.assertLessEqual(sum(ms > 25 for ms in off), 2, "ms off the beat: %s" % off)


class LinkTest(harness.ScreenTest):

    @classmethod
    def setUpClass(cls):
        netns.require()
        super().setUpClass()
        cls.pictures = cls.temp_folder("zvlink.")
        harness.make_pictures(cls.pictures, [("%02d.png" % i, (64, 48), c)
                                             for i, c in enumerate(COLOURS)])

    def show_in(self, space, *args):
        """A show in the namespace with its socket; its client, subscribed to the displays."""
        folder = self.temp_folder("zvlinkshow.")
        path = os.path.join(folder, "show.sock")
        show = self.start(["-link", "-ipc", path] + list(args) + [self.pictures],
                          wrap=lambda argv: netns.wrap(space, argv))
        client = Client.connect(show, path)
        self.addCleanup(client.close)
        client.ok("subscribe", "display")
        return show, client

    def wait_peers(self, client, count, timeout=20):
        """Polls get peers until it tells count; discovery takes a second or two."""
        deadline = harness.time.monotonic() + timeout
        while True:
            peers = client.ok("get", "peers")
            if peers == count:
                return
            if harness.time.monotonic() > deadline:
                raise AssertionError("get peers told %r after %d s, expected %d"
                                     % (peers, timeout, count))
            client.listen(0.2)

    def events_for(self, clients, seconds):
        """The display events of each client over the next seconds."""
        deadline = harness.time.monotonic() + seconds
        while harness.time.monotonic() < deadline:
            for c in clients:
                c.listen(0.02)
        return [list(c.events) for c in clients]

    def test_two_shows_share_tempo_and_phase_and_follow_each_others_tempo(self):
        with netns.Namespaces(2) as spaces:
            # The first show founds the session at 120; the second, started later, would start
            # one at 200 but takes the session's tempo.
            # A bar of 3: the peers agree on the beat within it only if the quantum reached the
            # session.
            first_show, first = self.show_in(spaces.names[0], "-delay", "500", "-quantum", "3")
            first.listen(1.5)
            second_show, second = self.show_in(spaces.names[1], "-delay", "300", "-quantum", "3")
            self.wait_peers(first, 1)
            self.wait_peers(second, 1)
            second.until(lambda: second.events and second.events[-1]["tempo"] == 120,
                         "the second show at the session's tempo", timeout=10)
            self.assertEqual(120, second.ok("get", "tempo"))

            first.events.clear()
            second.events.clear()
            a, b = self.events_for([first, second], 4)
            self.assertGreaterEqual(len(a), 6, a)
            self.assertGreaterEqual(len(b), 6, b)
            for events in (a, b):
                assert_on_the_beat(self, events, 1)
            # Each display of the second show beside the first show's nearest one: the same
            # moment, and the same beat within the bar.
            gaps = []
            inside = [e for e in b if a[0]["time_us"] < e["time_us"] < a[-1]["time_us"]]
            self.assertGreaterEqual(len(inside), 4, (a, b))
            for e in inside:
                nearest = min(a, key=lambda other: abs(other["time_us"] - e["time_us"]))
                gaps.append(abs(nearest["time_us"] - e["time_us"]) / 1000)
                self.assertEqual(round(nearest["beat"]) % 3, round(e["beat"]) % 3,
                                 "phase within the bar: %s against %s" % (e, nearest))
            self.assertLess(statistics.median(gaps), 10, gaps)

            # A tempo proposed by the second show moves the first.
            second.ok("set", "tempo", 150)
            first.until(lambda: first.events and first.events[-1]["tempo"] == 150,
                        "the first show at the tempo the second proposed", timeout=10)
            self.assertEqual(150, first.ok("get", "tempo"))
            first.events.clear()
            a, = self.events_for([first], 2.5)
            spans = [(y["time_us"] - x["time_us"]) / 1000 for x, y in zip(a, a[1:])]
            self.assertGreaterEqual(len(spans), 4, a)
            self.assertLess(abs(statistics.median(spans) - 400), 10, spans)
            self.assertIn("Link 150 bpm  1 beat  1 peer", first_show.caption())

    def test_a_show_alone_keeps_a_steady_tempo_and_logs_it(self):
        with netns.Namespaces(1) as spaces:
            show, client = self.show_in(spaces.names[0], "-beats", "1/2", "-delay", "250")
            self.assertEqual(0, client.ok("get", "peers"))
            events = client.wait_events(12, timeout=15)
            spans = [(y["time_us"] - x["time_us"]) / 1000 for x, y in zip(events, events[1:])]
            self.assertLess(abs(statistics.median(spans) - 250), 5, spans)
            assert_on_the_beat(self, events[1:], 0.5)
            self.assertTrue(all(e["tempo"] == 120 for e in events), events)
            self.assertIn("Link 120 bpm  1/2 beats  0 peers", show.caption())
            client.ok("quit")
            self.assertEqual(0, show.wait_exit())
            log = show.log_text()
            self.assertIn('<link beats="1/2" quantum="4" offset_ms="0" tempo="120"/>\n<start ',
                          log)
            records = re.findall(r'showtime_planned="(\d+)"[^>]*? tempo="([^"]+)"', log)
            self.assertGreaterEqual(len(records), 12, log[:2000])
            # After the first display every stay was planned as half a beat at 120.
            self.assertEqual({("250", "120")}, set(records[2:]), records)


if __name__ == "__main__":
    harness.main()
