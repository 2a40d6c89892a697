"""The show steered from outside while it runs: JSON lines on its Unix socket and OSC over UDP
on 127.0.0.1, every answer, display event and display message held against the show log."""

import collections
import json
import math
import os
import select
import signal
import socket
import stat
import statistics
import subprocess
import sys
import time

import harness

COLOURS = ["#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231"]
LOCALHOST = "127.0.0.1"


def now_us():
    # CLOCK_MONOTONIC, the clock the show stamps its events with.
    return time.monotonic_ns() // 1000


def percentile(values, fraction):
    """Nearest rank: with few samples the high percentiles are the worst ones seen."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


class Client:
    """One connection to the show's socket. Replies queue in the order they come; display
    events go aside with the time each arrived. Each reply notes how many events came before
    it, so that "after this command" is a position in the stream, not a guess from the clock."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""
        self.replies = collections.deque()
        self.events = []
        self.ended = False
        self.last_id = 0

    @classmethod
    def connect(cls, show, path, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(path)
                return cls(sock)
            except OSError as e:
                sock.close()
                error = e
            if show.proc.poll() is not None:
                raise AssertionError("the show ended (status %s) before its socket took a client\n"
                                     "stderr:\n%s" % (show.proc.returncode, show.stderr()[-2000:]))
            if time.monotonic() > deadline:
                raise AssertionError("no connection to %s within %d s: %s" % (path, timeout, error))
            time.sleep(0.02)

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def pump(self, timeout):
        """Takes what arrives within timeout; False once the show has closed the connection."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not ready:
            return True
        data = self.sock.recv(1 << 16)
        arrived = now_us()
        if not data:
            self.ended = True
            return False
        *lines, self.pending = (self.pending + data).split(b"\n")
        for line in lines:
            try:
                message = json.loads(line)
            except ValueError:
                raise AssertionError("the show sent a line that is not JSON: %r" % line[:300])
            if "event" in message:
                message["arrived_us"] = arrived
                self.events.append(message)
            else:
                message["events_before"] = len(self.events)
                self.replies.append(message)
        return True

    def until(self, done, what, timeout=10):
        deadline = time.monotonic() + timeout
        while not done():
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.5)):
                if done():
                    break
                raise AssertionError("%s waiting for %s; replies pending %s, last events %s"
                                     % ("connection ended" if self.ended else "timed out", what,
                                        list(self.replies), self.events[-3:]))

    def reply(self, timeout=10):
        self.until(lambda: self.replies, "a reply", timeout)
        return self.replies.popleft()

    def request(self, *words, timeout=10):
        self.last_id += 1
        self.send((json.dumps({"command": list(words), "request_id": self.last_id}) + "\n").encode())
        reply = self.reply(timeout)
        if reply.get("request_id") != self.last_id:
            raise AssertionError("reply to request %d carries request_id %r: %s"
                                 % (self.last_id, reply.get("request_id"), reply))
        return reply

    def ok(self, *words):
        """A command that must succeed; its data."""
        reply = self.request(*words)
        if reply["error"] != "success":
            raise AssertionError("%s: expected success, got %s" % (list(words), reply))
        return reply["data"]

    def wait_events(self, count, timeout=10):
        self.until(lambda: len(self.events) >= count, "%d display events" % count, timeout)
        return self.events

    def listen(self, seconds):
        """Takes whatever comes for the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.pump(deadline - time.monotonic()):
            pass

    def read_to_end(self, timeout=10):
        self.until(lambda: self.ended, "the show to close the connection", timeout)


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, *words):
    """An OSC message with string arguments, as the test's own socket sends its gets."""
    return osc_string(address) + osc_string("," + "s" * len(words)) + b"".join(map(osc_string, words))


def read_osc_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8", "replace"), (end + 4) & ~3


def read_osc(data):
    """(address, arguments) of a message with int32 and string arguments."""
    address, at = read_osc_string(data, 0)
    types, at = read_osc_string(data, at)
    args = []
    for t in types[1:]:
        if t == "i":
            args.append(int.from_bytes(data[at:at + 4], "big", signed=True))
            at += 4
        elif t == "s":
            text, at = read_osc_string(data, at)
            args.append(text)
        else:
            raise AssertionError("OSC type %r the show does not send: %r" % (t, data))
    return address, args


class OscPeer:
    """The test's UDP socket on 127.0.0.1: it receives the show's display messages and the
    answers to the gets it sends itself; the commands go out through oscsend."""

    def __init__(self, show_port):
        self.show_port = show_port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((LOCALHOST, 0))
        self.port = self.sock.getsockname()[1]
        self.displays = []  # (n, file, arrived_us)
        self.values = collections.deque()

    def close(self):
        self.sock.close()

    def pump(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        while ready:
            data = self.sock.recv(1 << 16)
            arrived = now_us()
            address, args = read_osc(data)
            if address == "/zelvaronix/display":
                if len(args) != 2 or not isinstance(args[0], int):
                    raise AssertionError("display message with arguments %r" % args)
                self.displays.append((args[0], args[1], arrived))
            elif address == "/zelvaronix/value":
                # The displays sent before the answer came before it on the same socket.
                self.values.append((args[0], args[1], len(self.displays)))
            else:
                raise AssertionError("unexpected OSC message %s %r" % (address, args))
            ready, _, _ = select.select([self.sock], [], [], 0)

    def until(self, done, what, timeout=10):
        deadline = time.monotonic() + timeout
        while not done():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %s; last displays %s"
                                     % (what, self.displays[-3:]))
            self.pump(min(left, 0.2))

    def listen(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump(deadline - time.monotonic())

    def get(self, name, address="/zelvaronix/get", timeout=10):
        """A property's value as the show answers the sender of a get, and how many displays
        came before the answer."""
        self.values.clear()
        words = (name,) if address == "/zelvaronix/get" else ()
        self.sock.sendto(osc_message(address, *words), (LOCALHOST, self.show_port))
        self.until(lambda: self.values, "the value of %s" % name, timeout)
        answer = self.values.popleft()
        if answer[0] != name:
            raise AssertionError("asked for %s, the answer names %r" % (name, answer))
        return answer[1:]

    def wait_displays(self, count, timeout=10):
        self.until(lambda: len(self.displays) >= count, "%d displays" % count, timeout)
        return self.displays

    def next(self):
        """The number of the display a next gives."""
        count = len(self.displays)
        oscsend(self.show_port, "/zelvaronix/next")
        return self.wait_displays(count + 1)[count][0]


def oscsend(port, address, *typed):
    r = subprocess.run(["oscsend", LOCALHOST, str(port), address] + list(typed),
                       capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        raise AssertionError("oscsend %s %s failed: %s" % (address, typed, r.stderr))


def free_udp_port():
    # The show binds the port itself; another program taking it in between would make the
    # show refuse to start, which the test reports.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOCALHOST, 0))
        return s.getsockname()[1]


def elements(records):
    """The attributes of the init element and of each display's element, display n at index n."""
    return [attrib for _, attrib in records]


class RemoteTest(harness.ScreenTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pics = cls.temp_folder("zvremotepics.")
        harness.make_pictures(cls.pics, [("PNG24:%02d.png" % (i + 1), (160, 120), colour)
                                          for i, colour in enumerate(COLOURS)])

    def socket_path(self):
        return os.path.join(self.temp_folder("zvremote."), "ctl.sock")

    def start_with_socket(self, delay, path=None):
        path = path or self.socket_path()
        show = self.start(["-ipc", path, "-delay", str(delay), self.pics])
        client = Client.connect(show, path)
        self.addCleanup(client.close)
        return show, path, client

    def assert_private_socket(self, path):
        mode = os.lstat(path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode), "%s: mode %o is not a socket's" % (path, mode))
        self.assertEqual(0o600, stat.S_IMODE(mode), "%s: mode %o" % (path, stat.S_IMODE(mode)))

    def assert_log_finished(self, show):
        text = show.log_text()
        self.assertTrue(text.endswith("</imgseq>\n</zvs>"), text[-200:])
        return show.records()

    def finish_by_socket(self, show, path, client, words=("quit",), status=0):
        self.assertEqual(None, client.ok(*words))
        self.assertEqual(status, show.wait_exit())
        client.read_to_end()
        self.assertFalse(os.path.lexists(path), "%s is still there after the show" % path)
        return elements(self.assert_log_finished(show))

    def assert_events_match_log(self, events, shown):
        """Each display after the subscription came as one event, in order. An event gives the
        file just shown and the times of the stay it ended: the record written at that display
        closes the element before the new file's, since a stay is known only when it ends."""
        self.assertTrue(events, "no display events")
        first = events[0]["n"]
        self.assertEqual(list(range(first, len(shown))), [e["n"] for e in events],
                         "event numbers against %d displays in the log" % (len(shown) - 1))
        for e in events:
            got = (e["file"], str(e["showtime"]), str(e["planned"]))
            want = (shown[e["n"]]["file"], shown[e["n"] - 1]["showtime"],
                    shown[e["n"] - 1]["showtime_planned"])
            self.assertEqual(want, got, "event %s against the log" % e)

    def next_by_socket(self, client):
        """The event of the display a next gives."""
        before = len(client.events)
        client.ok("next")
        return client.wait_events(before + 1)[before]["n"]

    def displays_so_far(self, client):
        """get displays, which counts the displays whose events came before its reply."""
        reply = client.request("get", "displays")
        self.assertEqual("success", reply["error"], reply)
        self.assertEqual(client.events[reply["events_before"] - 1]["n"], reply["data"], reply)
        return reply["data"]

    def test_socket_next_get_and_bad_lines(self):
        show, path, client = self.start_with_socket(3000)
        self.assert_private_socket(path)
        self.assertEqual(None, client.ok("subscribe", "display"))
        # The start-up picture and the first of the folder, untimed: the folder is read and
        # the first picture prepared meanwhile.
        forced, latencies, arrivals = [self.next_by_socket(client) for _ in range(2)], [], []
        for _ in range(20):
            # Time for the next picture to be prepared, so that the figure is the command's.
            time.sleep(0.1)
            before = len(client.events)
            sent = now_us()
            client.ok("next")
            event = client.wait_events(before + 1)[before]
            self.assertEqual(client.events[before - 1]["n"] + 1, event["n"], event)
            self.assertTrue(sent <= event["time_us"] <= event["arrived_us"],
                            "sent at %d us, event %s: not on the monotonic clock" % (sent, event))
            latencies.append((event["time_us"] - sent) / 1000)
            arrivals.append((event["arrived_us"] - sent) / 1000)
            forced.append(event["n"])
            self.assertEqual(event["file"], client.ok("get", "picture"))
        self.assertEqual(sorted(set(e["file"] for e in client.events[2:])),
                         sorted(os.path.join(self.pics, f) for f in os.listdir(self.pics)))
        print("next -> display over %d commands: median %.2f ms, p99 %.2f ms; -> event read: "
              "median %.2f ms, p99 %.2f ms" % (len(latencies), statistics.median(latencies),
                                              percentile(latencies, 0.99), statistics.median(arrivals),
                                              percentile(arrivals, 0.99)), file=sys.stderr)
        # A generous bound: the figure itself is the benchmark's.
        self.assertLess(percentile(latencies, 0.99), 100, latencies)

        bad = [
            (b"garbage\n", 0, "invalid JSON"),
            (b"[1, 2]\n", 0, "a request is a JSON object"),
            (b'{"request_id": 31}\n', 31, "no command"),
            (b'{"command": ["bogus"], "request_id": 32}\n', 32, "unknown command: bogus"),
            (b'{"command": ["set", "delay"], "request_id": 33}\n', 33, "wrong number of arguments"),
            (b'{"command": ["set", "delay", "soon"], "request_id": 34}\n', 34, "not a number: soon"),
            (b'{"command": ["get", "nothing"], "request_id": 35}\n', 35, "unknown property: nothing"),
            (b'{"command": ["set", "picture", "x"], "request_id": 36}\n', 36,
             "read-only property: picture"),
            (b'{"command": ["grid", 12], "request_id": 37}\n', 37, "a grid size is 1 to 9: 12"),
            (b'{"command": ["next", "now"], "request_id": 38}\n', 38, "wrong number of arguments"),
        ]
        for line, request_id, error in bad:
            client.send(line)
            reply = client.reply()
            self.assertEqual((request_id, error, None),
                             (reply["request_id"], reply["error"], reply["data"]),
                             "reply to %r" % line[:60])
        # Longer than any request may be; the request right behind it in the same write is read
        # as a line of its own.
        client.send(b'{"command": ["next"], "x": "' + b"x" * 100000 + b'"}\n'
                    b'{"command": ["get", "delay"], "request_id": 39}\n')
        self.assertEqual([(0, "line too long", None), (39, "success", 3000)],
                         [(r["request_id"], r["error"], r["data"])
                          for r in (client.reply(), client.reply())])
        # The show goes on: it still answers and still shows.
        shown = self.displays_so_far(client)
        forced.append(self.next_by_socket(client))
        self.assertGreater(self.displays_so_far(client), shown)

        # 16 clients at a time: this one and 15 more; the next is told why and let go.
        others = [Client.connect(show, path) for _ in range(15)]
        for other in others:
            self.addCleanup(other.close)
            self.assertEqual(3000, other.ok("get", "delay"))
        extra = Client.connect(show, path)
        self.addCleanup(extra.close)
        refusal = extra.reply()
        extra.read_to_end()
        self.assertEqual("too many clients", refusal["error"], refusal)
        others.pop().close()
        # Its place comes free once the show has seen it go.
        deadline = time.monotonic() + 10
        while True:
            late = Client.connect(show, path)
            self.addCleanup(late.close)
            late.send(b'{"command": ["get", "delay"], "request_id": 41}\n')
            answer = late.reply()
            if answer["error"] != "too many clients" or time.monotonic() > deadline:
                break
            late.close()
            time.sleep(0.1)
        self.assertEqual((41, "success", 3000), (answer["request_id"], answer["error"], answer["data"]))

        shown = self.finish_by_socket(show, path, client)
        self.assert_events_match_log(client.events, shown)
        for n in forced:
            self.assertEqual("1", shown[n - 1]["nextPic"], "display %d was forced: %s" % (n, shown[n - 1]))

    def test_socket_pause_resume_and_delay(self):
        show, path, client = self.start_with_socket(200)
        client.ok("subscribe", "display")
        client.wait_events(3)
        reply = client.request("pause")
        self.assertEqual("success", reply["error"], reply)
        held = client.events[reply["events_before"] - 1]
        client.listen(1.0)
        self.assertEqual([], client.events[reply["events_before"]:], "displays while paused")
        self.assertIs(True, client.ok("get", "pause"))
        client.ok("resume")
        client.wait_events(len(client.events) + 2)
        self.assertIs(False, client.ok("get", "pause"))

        reply = client.request("set", "delay", 90)
        self.assertEqual("success", reply["error"], reply)
        self.assertEqual(90, client.ok("get", "delay"))
        client.wait_events(reply["events_before"] + 6)
        later = [e["n"] for e in client.events[reply["events_before"]:]]

        shown = self.finish_by_socket(show, path, client)
        self.assert_events_match_log(client.events, shown)
        stay = shown[held["n"]]
        self.assertGreaterEqual(int(stay["paused"]), 700, stay)
        self.assertGreaterEqual(int(stay["showtime"]), int(stay["paused"]), stay)
        self.assertEqual([stay], [e for e in shown if e["paused"] != "0"])
        # The last stay is the one the quit ended.
        for n in later:
            if n < len(shown) - 1:
                self.assertEqual("90", shown[n]["showtime_planned"], "display %d: %s" % (n, shown[n]))

    def test_osc_commands_and_display_messages(self):
        port = free_udp_port()
        peer = OscPeer(port)
        self.addCleanup(peer.close)
        show = self.start(["-osc", str(port), "-osc-send", "%s:%d" % (LOCALHOST, peer.port),
                           "-delay", "3000", self.pics])
        # Ready once it answers; a get changes nothing.
        deadline = time.monotonic() + 15
        while True:
            try:
                peer.get("displays", timeout=0.3)
                break
            except AssertionError:
                if show.proc.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("no answer over OSC; status %s, stderr:\n%s"
                                         % (show.proc.poll(), show.stderr()[-2000:]))
        forced = [peer.next(), peer.next()]

        oscsend(port, "/zelvaronix/fps", "f", "25")
        self.assertEqual("25", peer.get("fps")[0])
        oscsend(port, "/zelvaronix/delay", "i", "90")
        self.assertEqual("90", peer.get("delay")[0])
        self.assertEqual("90", peer.get("delay", address="/zelvaronix/delay")[0])
        self.assertEqual("0", peer.get("fps")[0])
        # The picture on the screen was given the old 3000 ms.
        forced.append(peer.next())
        peer.wait_displays(len(peer.displays) + 5)

        oscsend(port, "/zelvaronix/pause")
        value, paused = peer.get("pause")
        self.assertEqual("true", value)
        peer.listen(1.0)
        self.assertEqual([], peer.displays[paused:], "displays while paused")
        oscsend(port, "/zelvaronix/resume")
        self.assertEqual("false", peer.get("pause")[0])
        peer.wait_displays(paused + 2)

        bad = [
            (lambda: peer.sock.sendto(b"garbage", (LOCALHOST, port)), None),
            (lambda: oscsend(port, "/zelvaronix/bogus"), "/zelvaronix/bogus"),
            (lambda: oscsend(port, "/zelvaronix/delay", "s", "soon"), "soon"),
            (lambda: oscsend(port, "/zelvaronix/next", "i", "2"), "/zelvaronix/next"),
        ]
        for number, (send, named) in enumerate(bad, 1):
            send()
            lines = show.wait_for(
                lambda: (lambda l: l if len(l) >= number else None)(
                    [l for l in show.stderr().splitlines() if l.startswith("OSC: ")]),
                what="OSC error line %d" % number)
            self.assertEqual(number, len(lines), lines)
            if named:
                self.assertIn(named, lines[-1])
        # Nothing changed, and the show goes on.
        self.assertEqual("90", peer.get("delay")[0])
        peer.wait_displays(len(peer.displays) + 2)
        value, before = peer.get("displays")
        self.assertEqual(str(peer.displays[before - 1][0]), value)

        oscsend(port, "/zelvaronix/quit")
        self.assertEqual(0, show.wait_exit())
        peer.listen(0.2)
        shown = elements(self.assert_log_finished(show))
        self.assertEqual([(n, shown[n]["file"]) for n in range(1, len(shown))],
                         [(n, f) for n, f, _ in peer.displays])
        for n in forced:
            self.assertEqual("1", shown[n - 1]["nextPic"], "display %d was forced: %s" % (n, shown[n - 1]))
        held = [e for e in shown if e["paused"] != "0"]
        self.assertEqual([shown[peer.displays[paused - 1][0]]], held)
        self.assertGreaterEqual(int(held[0]["paused"]), 700, held)
        for n in range(forced[-1], len(shown) - 1):
            if shown[n]["paused"] == "0":
                self.assertEqual("90", shown[n]["showtime_planned"], "display %d: %s" % (n, shown[n]))

    def test_socket_path_taken_at_start(self):
        def regular_file(path):
            with open(path, "w") as f:
                f.write("not a socket\n")

            def unchanged():
                with open(path) as f:
                    self.assertEqual("not a socket\n", f.read())
            return unchanged

        def listening_socket(path):
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(holder.close)
            holder.bind(path)
            holder.listen(4)

            def still_ours():
                probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                with probe:
                    probe.connect(path)
            return still_ours

        for setup in (regular_file, listening_socket):
            with self.subTest(taken_by=setup.__name__):
                path = self.socket_path()
                check_untouched = setup(path)
                show = self.start(["-ipc", path, self.pics])
                self.assertEqual(1, show.wait_exit())
                lines = show.stderr().splitlines()
                self.assertEqual(1, len(lines), lines)
                self.assertIn(path, lines[0])
                self.assertNotIn("<start ", show.log_text())
                check_untouched()
                show.close()

        # A socket nobody listens on any more is left over from an earlier show: it is replaced.
        path = self.socket_path()
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(path)
        stale.close()
        os.chmod(path, 0o755)
        show, path, client = self.start_with_socket(3000, path=path)
        self.assertEqual(0, client.ok("get", "fps"))
        self.assert_private_socket(path)
        self.finish_by_socket(show, path, client, words=("quit", "3"), status=3)

    def test_socket_removed_at_every_end(self):
        # A signal, Escape and the close button end the show as quit does: log finished, socket
        # gone.
        for name, end in [("SIGTERM", lambda show: show.proc.send_signal(signal.SIGTERM)),
                          ("SIGHUP", lambda show: show.proc.send_signal(signal.SIGHUP)),
                          ("Escape", lambda show: show.key("Escape")),
                          ("close button", lambda show: show.close_window())]:
            with self.subTest(end=name):
                show, path, client = self.start_with_socket(3000)
                self.assertEqual(0, client.ok("get", "fps"))
                end(show)
                self.assertEqual(0, show.wait_exit())
                self.assertFalse(os.path.lexists(path), "%s is still there after %s" % (path, name))
                self.assert_log_finished(show)
                show.close()


if __name__ == "__main__":
    harness.main()
