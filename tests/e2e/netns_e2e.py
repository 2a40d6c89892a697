"""The namespaces that peer discovery runs in: multicast reaches every member of a context and
nothing else (not another context, not this machine's interfaces), a wrapped command is inside
and keeps its pid and environment, the X screen and Unix socket files reach across, and
nothing is left behind."""

import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import netns  # noqa: E402

GROUP = "224.76.78.75"
PORT = 20808
COPIES = 3
ETH_P_ALL = 0x0003

# Each program first binds to its namespace's own address, which exists nowhere else: run on the
# machine by mistake it fails before it joins or sends anything. Neither names an interface, so
# both depend on the namespace's multicast route as a program that trusts the default would.
RECEIVER = r"""
import json, select, socket, sys, time
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).bind((sys.argv[1], 0))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", %(port)d))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton("%(group)s") + socket.inet_aton("0.0.0.0"))
print("ready", flush=True)
got = []
deadline = time.monotonic() + 10
while len(got) < 100 and time.monotonic() < deadline:
    ready, _, _ = select.select([s, sys.stdin], [], [], max(0, deadline - time.monotonic()))
    if s in ready:
        data, source = s.recvfrom(2048)
        got.append([data.decode("latin-1"), source[0]])
    elif sys.stdin in ready:
        break
print(json.dumps(got), flush=True)
""" % {"port": PORT, "group": GROUP}

SENDER = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
for _ in range(%(copies)d):
    s.sendto(sys.argv[2].encode(), ("%(group)s", %(port)d))
    time.sleep(0.05)
""" % {"port": PORT, "group": GROUP, "copies": COPIES}

INSIDE = r"""
import json, os, socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(1)
server.settimeout(10)
conn, _ = server.accept()
conn.sendall(json.dumps({"pid": os.getpid(), "mark": os.environ.get("ZV_NETNS_MARK"),
                         "netns": os.stat("/proc/self/ns/net").st_ino}).encode())
conn.close()
"""

# A test program of its own, so that it can be interrupted and killed. It leaves a process
# running inside, which would keep its namespace alive; with "fork" a fork of it keeps the
# holders' pipes open, so that they outlive it and only a later context's sweep ends them.
INTERRUPTED = r"""
import json, os, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
import netns
with netns.Namespaces(2) as spaces:
    names = spaces.all_names()
    held = [os.stat("/proc/%d/ns/net" % netns.holder(n)) for n in names]
    sleeper = subprocess.Popen(netns.wrap(spaces.names[0], ["sleep", "30"]))
    while os.stat("/proc/%d/ns/net" % sleeper.pid).st_ino != held[0].st_ino:
        time.sleep(0.001)
    fork = os.fork() if sys.argv[2] == "fork" else None
    if fork == 0:
        time.sleep(30)
        os._exit(0)
    print(json.dumps({"names": names, "namespaces": [[st.st_dev, st.st_ino] for st in held],
                      "sleeper": sleeper.pid, "fork": fork}), flush=True)
    time.sleep(30)
"""


def host_links():
    return sorted(line.split(":")[1].strip() for line in
                  subprocess.run([netns.IP, "-o", "link", "show"], capture_output=True, text=True,
                                 check=True).stdout.splitlines())


def namespace_of(pid):
    st = os.stat("/proc/%d/ns/net" % pid)
    return st.st_dev, st.st_ino


def processes_in(namespaces):
    """The pids of every process in any of the namespaces ((st_dev, st_ino) pairs)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if namespace_of(int(entry)) in namespaces:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def end_fork(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class NetnsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        netns.require()

    def python(self, ns, program, *args, stdin=subprocess.DEVNULL, env=None):
        proc = subprocess.Popen(netns.wrap(ns, [sys.executable, "-c", program] + list(args)),
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=env)

        def end():
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
        self.addCleanup(end)
        return proc

    def read_line(self, proc, what, timeout=5):
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        line = proc.stdout.readline() if ready else ""
        if not line:
            proc.kill()
            raise AssertionError("no line from %s within %d s (status %s); stderr:\n%s"
                                 % (what, timeout, proc.wait(), proc.stderr.read()[-2000:]))
        return line.rstrip("\n")

    def test_multicast_reaches_every_member_of_its_context_and_nothing_else(self):
        started = time.monotonic()
        tag = "%d-%s" % (os.getpid(), os.urandom(4).hex())
        with netns.Namespaces(3) as a, netns.Namespaces(2) as b:
            self.assertFalse(set(a.all_names()) & set(b.all_names()))
            self.assertNotEqual(a.subnet, b.subnet)
            tokens = {id(a): "zv-netns-a-" + tag, id(b): "zv-netns-b-" + tag}
            # Passive: a packet socket on the machine's own interfaces sees every packet they
            # carry, lo included, and sends nothing.
            capture = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_ALL))
            self.addCleanup(capture.close)
            capture.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)

            listeners = [(a, 1), (a, 2), (b, 1)]
            receivers = []
            for spaces, i in listeners:
                proc = self.python(spaces.names[i], RECEIVER, spaces.addresses[i],
                                   stdin=subprocess.PIPE)
                receivers.append(proc)
            for (spaces, i), proc in zip(listeners, receivers):
                self.assertEqual("ready", self.read_line(proc, "the receiver in " + spaces.names[i]))
            senders = [(spaces, self.python(spaces.names[0], SENDER, spaces.addresses[0],
                                            tokens[id(spaces)])) for spaces in (a, b)]
            for spaces, proc in senders:
                _, err = proc.communicate(timeout=10)
                self.assertEqual(0, proc.returncode, "sender in %s: %s" % (spaces.names[0], err))
            heard = []
            for proc in receivers:
                out, err = proc.communicate("", timeout=10)
                self.assertEqual(0, proc.returncode, err)
                heard.append(json.loads(out.splitlines()[-1]))

            # Sent after every namespace packet: once it shows on lo, anything that had leaked
            # onto the machine's interfaces would have been seen before it.
            control = "zv-netns-control-" + tag
            local = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.addCleanup(local.close)
            local.bind(("127.0.0.1", 0))
            local.sendto(control.encode(), local.getsockname())
            leaked, control_seen = set(), False
            deadline = time.monotonic() + 5
            for _ in range(200000):
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                capture.settimeout(left)
                try:
                    data, where = capture.recvfrom(65535)
                except socket.timeout:
                    break
                leaked.update((token, where[0]) for token in tokens.values()
                              if token.encode() in data)
                if control.encode() in data:
                    control_seen = True
                    break

            for (spaces, i), got in zip(listeners, heard):
                expected = [[tokens[id(spaces)], spaces.addresses[0]]] * COPIES
                self.assertEqual(expected, got, "what the receiver in %s (%s) heard"
                                 % (spaces.names[i], spaces.addresses[i]))
            self.assertTrue(control_seen, "the capture on this machine missed the packet sent on lo")
            self.assertEqual(set(), leaked, "namespace packets seen on this machine's interfaces")
        self.assertLess(time.monotonic() - started, 10)

    def test_wrapped_command_is_inside_with_its_pid_and_environment(self):
        folder = tempfile.mkdtemp(prefix="zvnetns.")
        self.addCleanup(lambda: (os.path.lexists(path) and os.unlink(path), os.rmdir(folder)))
        path = os.path.join(folder, "control")
        with netns.Namespaces(2) as spaces:
            env = dict(os.environ, ZV_NETNS_MARK="mark " + spaces.names[1])
            proc = self.python(spaces.names[1], INSIDE, path, env=env)
            # The program listens inside; the test connects from outside through the file.
            deadline = time.monotonic() + 5
            while True:
                client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    client.connect(path)
                    break
                except OSError as e:
                    client.close()
                    if proc.poll() is not None or time.monotonic() > deadline:
                        raise AssertionError("no connection to %s (%s; status %s): %s"
                                             % (path, e, proc.poll(), proc.stderr.read()
                                                if proc.poll() is not None else ""))
                    time.sleep(0.02)
            with client:
                client.settimeout(5)
                facts = json.loads(client.recv(4096))
            self.assertEqual(0, proc.wait(5))
            held = {name: namespace_of(netns.holder(name)) for name in spaces.all_names()}
            self.assertEqual({"pid": proc.pid, "mark": "mark " + spaces.names[1],
                              "netns": held[spaces.names[1]][1]}, facts)
            self.assertEqual(len(held) + 1, len(set(held.values()) | {namespace_of(os.getpid())}),
                             "namespaces of the context and of this process: %s" % held)

    def test_x_screen_is_reachable_inside(self):
        # The X server listens outside; inside, its abstract socket is another namespace's and
        # the client falls back to the socket file in /tmp/.X11-unix.
        x = harness.Xvfb(size="800x600")
        self.addCleanup(x.stop)
        with netns.Namespaces(2) as spaces:
            run = subprocess.run(netns.wrap(spaces.names[0], ["xdotool", "getdisplaygeometry"]),
                                 env=x.env(), capture_output=True, text=True, timeout=10)
        self.assertEqual((0, "800 600"), (run.returncode, run.stdout.strip()), run.stderr)

    def test_nothing_left_after_a_failing_test(self):
        before = host_links()

        class Failure(Exception):
            pass
        try:
            with netns.Namespaces(3) as spaces:
                names = spaces.all_names()
                self.assertEqual(sorted(names), [n for n in netns.listed() if n in names])
                held = {namespace_of(netns.holder(name)) for name in names}
                # Left running: it would keep its namespace and devices alive.
                sleeper = subprocess.Popen(netns.wrap(spaces.names[0], ["sleep", "30"]))
                self.addCleanup(lambda: sleeper.poll() is None and (sleeper.kill(), sleeper.wait()))
                during = host_links()
                raise Failure()
        except Failure:
            pass
        try:
            status = sleeper.wait(5)
        except subprocess.TimeoutExpired:
            status = "still running after 5 s"
        self.assertEqual(-9, status, "the process left inside (expected killed by SIGKILL)")
        self.assertEqual([], [n for n in netns.listed() if n in names], "holders left")
        self.assertEqual([], processes_in(held), "processes left in the namespaces")
        self.assertEqual(before, during, "the machine's interfaces while the namespaces were there")
        self.assertEqual(before, host_links(), "the machine's interfaces afterwards")

    def test_nothing_left_after_an_interrupted_or_killed_run(self):
        here = os.path.dirname(os.path.abspath(netns.__file__))
        for name, signum, mode in (("SIGINT", signal.SIGINT, ""),
                                   ("SIGTERM", signal.SIGTERM, ""),
                                   ("SIGKILL", signal.SIGKILL, ""),
                                   ("SIGKILL with a fork", signal.SIGKILL, "fork")):
            with self.subTest(signal=name):
                run = subprocess.Popen([sys.executable, "-c", INTERRUPTED, here, mode],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       preexec_fn=harness._default_sigint)
                self.addCleanup(lambda run=run: (run.poll() is None and run.kill(),
                                                 run.communicate()))
                facts = json.loads(self.read_line(run, "the interrupted run"))
                if facts["fork"]:
                    self.addCleanup(end_fork, facts["fork"])
                names = facts["names"]
                held = {tuple(ns) for ns in facts["namespaces"]}
                self.assertEqual(sorted(names), [n for n in netns.listed() if n in names])
                self.assertIn(facts["sleeper"], processes_in(held))
                run.send_signal(signum)
                try:
                    run.wait(5)
                except subprocess.TimeoutExpired:
                    self.fail("the run did not end within 5 s of %s" % name)
                if mode == "fork":
                    # The holders outlive the run; the next context of any run ends them.
                    with netns.Namespaces(1):
                        pass
                    end_fork(facts["fork"])
                elif signum == signal.SIGKILL:
                    # Nothing in the run cleans up; the holders, seeing it gone, do.
                    deadline = time.monotonic() + 5
                    while processes_in(held) and time.monotonic() < deadline:
                        time.sleep(0.01)
                self.assertEqual([], [n for n in netns.listed() if n in names],
                                 "holders left after %s" % name)
                self.assertEqual([], processes_in(held), "processes left after %s" % name)


if __name__ == "__main__":
    harness.main()
