"""zelvaronix-msg against a fake show: a thread serving a Unix socket in a fresh temporary
folder, answering each connection with the lines a case gives. Checks the request line the
client sends, what it prints and its exit status. The program is $ZV_MSG_PROGRAM."""

import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("ZV_MSG_PROGRAM", os.path.join(ROOT, "build", "zelvaronix-msg"))
# Generous bounds for what takes a moment. The client itself waits 10 seconds for a reply.
WAIT = 10
CLIENT_WAIT = 40

EVENT = {"event": "display", "n": 3, "file": "pics/a.jpg", "showtime": 1002, "planned": 1000,
         "time_us": 123456789}


def line(message):
    return (json.dumps(message) + "\n").encode()


def reply(error="success", **members):
    return line({"request_id": 1, "error": error, **members})


TOO_MANY = line({"request_id": 0, "error": "too many clients"})


class Serving:
    """One connection of the fake show, served in a thread: reads the request line (unless
    told not to), sends each chunk as a write of its own, then closes; with hold, it waits for
    the client to close first."""

    def __init__(self, listener, chunks, hold, read_request):
        self.request = None
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True,
                                       args=(listener, chunks, hold, read_request))
        self.thread.start()

    def _run(self, listener, chunks, hold, read_request):
        try:
            conn, _ = listener.accept()
            with conn:
                conn.settimeout(WAIT)
                received = b""
                while read_request and b"\n" not in received:
                    part = conn.recv(4096)
                    if not part:
                        break
                    received += part
                self.request = received
                for chunk in chunks:
                    conn.sendall(chunk)
                    # Apart, so that the client reads them one by one; nothing waits on it.
                    time.sleep(0.02)
                if hold:
                    conn.settimeout(CLIENT_WAIT)
                    while conn.recv(4096):
                        pass
        except Exception as error:  # handed to the test's thread by finish()
            self.error = error

    def finish(self):
        """The request line the client sent."""
        self.thread.join(CLIENT_WAIT)
        if self.thread.is_alive():
            raise AssertionError("the fake show is still serving")
        if self.error is not None:
            raise self.error
        return self.request


class FakeShow:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zv-msg-")
        self.path = os.path.join(self.folder, "zv.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        self.listener.settimeout(WAIT)

    def serve(self, chunks, hold=False, read_request=True):
        return Serving(self.listener, chunks, hold, read_request)

    def close(self):
        self.listener.close()
        shutil.rmtree(self.folder)


def run(*args):
    done = subprocess.run([PROGRAM, *args], capture_output=True, timeout=CLIENT_WAIT)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


class WithShow(unittest.TestCase):
    def setUp(self):
        self.show = FakeShow()
        self.addCleanup(self.show.close)

    def exchange(self, args, chunks, **serving):
        """Runs the client with args against a connection that sends chunks; returns
        (status, stdout, stderr) and the connection, whose finish() gives the request line
        (after the result is checked: a client that quits early fails the show's writes)."""
        served = self.show.serve(chunks, **serving)
        return run(*args), served

    def assertRequest(self, words, request):
        self.assertTrue(request.endswith(b"\n") and request.count(b"\n") == 1, request)
        self.assertEqual({"command": words, "request_id": 1}, json.loads(request))


class Requests(WithShow):
    def test_replies_and_what_is_printed(self):
        cases = [
            # (words, what the show sends, exit status, standard output, standard error)
            (["next"], [reply()], 0, "", ""),
            (["pause"], [reply(data=None)], 0, "", ""),
            (["get", "picture"], [reply(data="pics/ä b.jpg")], 0, "pics/ä b.jpg\n", ""),
            (["get", "picture"], [reply(data="")], 0, "\n", ""),
            (["get", "delay"], [reply(data=120)], 0, "120\n", ""),
            (["get", "fps"], [reply(data=29.97)], 0, "29.97\n", ""),
            (["get", "pause"], [reply(data=True)], 0, "true\n", ""),
            (["get", "fit"], [reply(data=False)], 0, "false\n", ""),
            # After the socket every word is the show's, a dash too; quotes travel escaped.
            (["set", "delay", "-5"], [reply()], 0, "", ""),
            (["set", "grid", 'a "b" \\c ä'], [reply()], 0, "", ""),
            (["foo"], [reply("unknown command: foo")], 1, "",
             "zelvaronix-msg: unknown command: foo\n"),
            (["get", "nothing"], [reply("unknown property: nothing", data="x")], 1, "",
             "zelvaronix-msg: unknown property: nothing\n"),
            # What is not the reply to request 1 comes first and is skipped.
            (["get", "displays"],
             [line(EVENT), b"not json\n", line({"request_id": 2, "error": "success", "data": 9}),
              line({"data": 8}), reply(data=7)], 0, "7\n", ""),
            # Lines come in pieces, or several in one read, or longer than one read.
            (["get", "displays"], [line(EVENT) + reply(data=7)[:12], reply(data=7)[12:]], 0, "7\n",
             ""),
            (["get", "picture"], [reply(data="x" * 100000)], 0, "x" * 100000 + "\n", ""),
        ]
        for words, chunks, status, out, err in cases:
            with self.subTest(words=words, first=chunks[0][:60]):
                result, served = self.exchange([self.show.path, *words], chunks)
                self.assertEqual((status, out, err), result)
                self.assertRequest(words, served.finish())

    def test_no_reply_exits_2_naming_the_socket(self):
        cases = [
            # (what the show sends, whether it reads the request first, the message's end)
            ([], True, "the show closed the connection before it replied"),
            ([line(EVENT)], True, "the show closed the connection before it replied"),
            ([reply()[:-1]], True, "the show closed the connection before it replied"),
            ([TOO_MANY], True, "the show turned the connection away: too many clients"),
            # As a full show does it: at once, not reading what the client sent.
            ([TOO_MANY], False, "the show turned the connection away: too many clients"),
        ]
        for chunks, read_request, message in cases:
            with self.subTest(chunks=chunks, read_request=read_request):
                result, served = self.exchange([self.show.path, "next"], chunks,
                                               read_request=read_request)
                self.assertEqual((2, "", "zelvaronix-msg: %s: %s\n" % (self.show.path, message)),
                                 result)
                served.finish()

    def test_unreachable_socket_exits_2_with_the_reason(self):
        plain = os.path.join(self.show.folder, "plain")
        open(plain, "w").close()
        cases = [
            (os.path.join(self.show.folder, "missing.sock"), "No such file or directory"),
            (plain, "Connection refused"),
            (os.path.join(self.show.folder, "x" * 120), "File name too long"),
        ]
        for path, reason in cases:
            with self.subTest(reason=reason):
                message = "zelvaronix-msg: %s: cannot connect: %s\n" % (path, reason)
                self.assertEqual((2, "", message), run(path, "next"))

    def test_a_show_that_never_replies_is_given_up_after_ten_seconds(self):
        start = time.monotonic()
        result, served = self.exchange([self.show.path, "get", "delay"], [line(EVENT)], hold=True)
        self.assertEqual(
            (2, "", "zelvaronix-msg: %s: no answer within 10 seconds\n" % self.show.path), result)
        self.assertGreater(time.monotonic() - start, 5)
        self.assertRequest(["get", "delay"], served.finish())


class Events(WithShow):
    SUBSCRIBE = ["subscribe", "display"]

    def test_prints_the_event_lines_as_sent_until_the_show_ends(self):
        # Spacing of their own, which a client that rewrote the lines would lose.
        events = [line(EVENT), b'{"event":"display",  "n":4,"file":"pics/b c.jpg"}\n',
                  line(dict(EVENT, n=5))]
        chunks = [reply(), events[0], events[1] + line({"request_id": 5, "error": "x"}) + events[2]]
        result, served = self.exchange(["--events", self.show.path], chunks)
        self.assertEqual((0, b"".join(events).decode(), ""), result)
        self.assertRequest(self.SUBSCRIBE, served.finish())

    def test_answers_that_end_it(self):
        cases = [
            ([reply("unknown command: subscribe")], 1, "unknown command: subscribe"),
            ([], 2, "%s: the show closed the connection before it replied"),
            ([TOO_MANY], 2, "%s: the show turned the connection away: too many clients"),
        ]
        for chunks, status, message in cases:
            with self.subTest(chunks=chunks):
                result, served = self.exchange(["--events", self.show.path], chunks)
                err = "zelvaronix-msg: %s\n" % message.replace("%s", self.show.path)
                self.assertEqual((status, "", err), result)
                self.assertRequest(self.SUBSCRIBE, served.finish())
        missing = os.path.join(self.show.folder, "missing.sock")
        self.assertEqual(
            (2, "", "zelvaronix-msg: %s: cannot connect: No such file or directory\n" % missing),
            run("--events", missing))

    def test_sigint_and_sigterm_end_it_quietly(self):
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number.name):
                served = self.show.serve([reply(), line(EVENT)], hold=True)
                client = subprocess.Popen([PROGRAM, "--events", self.show.path],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    ready, _, _ = select.select([client.stdout], [], [], WAIT)
                    first = client.stdout.readline() if ready else b""
                    client.send_signal(number)
                    out, err = client.communicate(timeout=WAIT)
                finally:
                    if client.poll() is None:
                        client.kill()
                        client.wait()
                self.assertEqual((0, line(EVENT), b"", b""), (client.returncode, first, out, err))
                served.finish()


class CommandLine(unittest.TestCase):
    def test_wrong_command_lines_print_the_usage_and_exit_2(self):
        # A socket that would fail otherwise: nothing may be tried before the command line holds.
        missing = os.path.join(tempfile.gettempdir(), "zv-msg-no-such-folder", "zv.sock")
        cases = [
            ([], "no socket given"),
            (["--events"], "no socket given"),
            ([missing], "no command given"),
            (["--events", missing, "next"], "--events takes the socket alone"),
            (["-x", missing, "next"], "unknown option -x"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((2, ""), (status, out), err)
                usage = "zelvaronix-msg: %s\nusage: zelvaronix-msg " % message
                self.assertTrue(err.startswith(usage), err)
        status, out, err = run(missing, "set", "grid", b"\xff")
        self.assertEqual((2, ""), (status, out))
        self.assertIn("UTF-8", err)

    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                status, out, err = run(option)
                self.assertEqual((0, ""), (status, err))
                self.assertTrue(out.startswith("usage: zelvaronix-msg SOCKET COMMAND [ARG...]\n"),
                                out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
