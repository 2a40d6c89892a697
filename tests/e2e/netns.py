"""Network namespaces for tests whose programs multicast or look for peers: such traffic stays
on a segment of the test's own and never reaches this machine's interfaces.

Namespaces(n) makes n namespaces, each with lo and an interface INTERFACE holding an address of
its own, all of them on one bridge that lives in one more namespace (the hub) which takes no
part itself: every member sees the others alike and nothing else. wrap() runs a command in a
member. Leaving the context removes everything, processes still running inside included."""

import atexit
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

PREFIX = "zve2e-"
INTERFACE = "eth0"
# Without a route for the multicast range a namespace with no default route fails a send that
# names no interface (ENETUNREACH) and a join on INADDR_ANY (ENODEV).
MULTICAST_ROUTE = "224.0.0.0/4"
RUN_DIR = "/run/netns"
# CTest may start a test with a PATH that lacks the system folders.
IP = shutil.which("ip", path=os.pathsep.join(
    [os.environ.get("PATH", ""), "/usr/sbin", "/sbin", "/usr/bin", "/bin"])) or "ip"

# zve2e-PID-COUNTER-…: the pid tells whether the process that made a namespace still runs.
_OWNED = re.compile(r"^%s(\d+)-(\d+)-" % re.escape(PREFIX))
_counter = itertools.count(1)
_lock = threading.RLock()
_live_names = set()
_open = []
_available = None


def _ip(*args, timeout=10):
    run = subprocess.run([IP] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=timeout)
    if run.returncode != 0:
        raise RuntimeError("ip %s failed (status %d): %s"
                           % (" ".join(args), run.returncode, run.stderr.strip()))
    return run.stdout


def listed():
    """The names of every named network namespace on the machine now."""
    try:
        return sorted(os.listdir(RUN_DIR))
    except FileNotFoundError:
        return []


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _remove(name, kill):
    """Removes one namespace; with kill, first ends every process in it, since a namespace
    (and the devices in it) lasts as long as any process inside does."""
    if not os.path.exists(os.path.join(RUN_DIR, name)):
        return
    if kill:
        for word in _ip("netns", "pids", name).split():
            try:
                os.kill(int(word), signal.SIGKILL)
            except ProcessLookupError:
                pass
    try:
        _ip("netns", "del", name)
    except RuntimeError:
        # Another sweep may have taken it in the meantime.
        if os.path.exists(os.path.join(RUN_DIR, name)):
            raise


def _sweep():
    """Removes namespaces a run of this module left behind when it was killed outright: its
    process has gone, or it had this process's pid and this process did not make them."""
    with _lock:
        for name in listed():
            found = _OWNED.match(name)
            if not found:
                continue
            pid = int(found.group(1))
            stale = name not in _live_names if pid == os.getpid() else not _pid_alive(pid)
            if stale:
                try:
                    _remove(name, kill=False)
                except (RuntimeError, OSError) as e:
                    print("netns: could not remove leftover %s: %s" % (name, e), file=sys.stderr)


def _close_all_at_exit():
    for spaces in list(_open):
        try:
            spaces.close()
        except Exception as e:
            print("netns: %s" % e, file=sys.stderr)


def _terminate(signum, frame):
    # Turned into an exception so that every open context removes its namespaces on the way out.
    raise SystemExit(128 + signum)


def _catch_sigterm():
    if threading.current_thread() is threading.main_thread() and \
            signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _terminate)


atexit.register(_close_all_at_exit)


def available():
    """(True, "") when this process can make namespaces joined by veth pairs on a bridge;
    otherwise (False, the reason). The answer is found once, by making and removing a trial
    namespace, and kept."""
    global _available
    with _lock:
        if _available is not None:
            return _available
        if os.geteuid() != 0:
            _available = (False, "network namespaces need root (effective uid %d)" % os.geteuid())
        elif not os.path.isfile(IP) or not os.access(IP, os.X_OK):
            _available = (False, "no ip command (Debian package iproute2)")
        else:
            name = "%s%d-0-probe" % (PREFIX, os.getpid())
            _live_names.add(name)
            try:
                _ip("netns", "add", name)
                _ip("-n", name, "link", "add", "probe0", "type", "veth", "peer", "name", "probe1")
                _ip("-n", name, "link", "add", "probebr", "type", "bridge")
                _available = (True, "")
            except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                _available = (False, "ip netns is not usable here: %s" % e)
            finally:
                try:
                    _remove(name, kill=True)
                finally:
                    _live_names.discard(name)
        return _available


def require():
    """Raises unittest.SkipTest with the reason when namespaces cannot be made here."""
    ok, why = available()
    if not ok:
        raise unittest.SkipTest(why)


def wrap(ns, argv):
    """The argv that runs argv inside the namespace named ns. The environment passes through
    unchanged (give Popen env= as for any program: DISPLAY and the rest arrive as they are).
    `ip netns exec` replaces itself with the command, so the pid Popen reports is the command's
    own and a signal sent to it reaches the command. The command has a mount namespace of its
    own for /sys; every folder, /tmp included, is the machine's, so Unix socket files (the X
    server's, a show's control socket) are reachable from inside and outside alike."""
    return [IP, "netns", "exec", ns] + [str(a) for a in argv]


class Namespaces:
    """A context of count namespaces on one private segment.

    names[i] and addresses[i] are member i's namespace and its IPv4 address on INTERFACE;
    prefix_length is the subnet's. The subnet, 10.X.Y.0/24, comes from the pid and a counter so
    that namespaces of tests running side by side differ in their addresses too (they cannot
    reach each other in any case: each context has a bridge of its own). Multicast to
    224.0.0.0/4 goes out on INTERFACE, delivered to every other member, and, as the socket's
    loopback option is on by default, to the sender's own namespace."""

    def __init__(self, count=2):
        if not 1 <= count <= 250:
            raise ValueError("count must be 1 to 250, not %r" % (count,))
        self.count = count
        pid = os.getpid()
        number = next(_counter)
        base = "%s%d-%d" % (PREFIX, pid, number)
        self.hub = base + "-hub"
        self.names = ["%s-%d" % (base, i) for i in range(count)]
        block = (pid * 16 + number) % 65536
        self.subnet = "10.%d.%d.0" % (block >> 8, block & 255)
        self.prefix_length = 24
        self.addresses = ["10.%d.%d.%d" % (block >> 8, block & 255, i + 1) for i in range(count)]
        self.closed = False

    def all_names(self):
        """Every namespace this context makes: the members and the hub."""
        return self.names + [self.hub]

    def __enter__(self):
        _sweep()
        _catch_sigterm()
        with _lock:
            _live_names.update(self.all_names())
            _open.append(self)
        try:
            self._build()
            self._wait_ready()
        except BaseException:
            self.close(quiet=True)
            raise
        return self

    def _build(self):
        for name in self.all_names():
            if os.path.exists(os.path.join(RUN_DIR, name)):
                raise RuntimeError("namespace %s exists already" % name)
            _ip("netns", "add", name)
        # Snooping off: the bridge floods every group, so delivery never waits on membership
        # reports nor lapses when one times out.
        _ip("-n", self.hub, "link", "add", "br0", "type", "bridge", "mcast_snooping", "0",
            "stp_state", "0")
        _ip("-n", self.hub, "link", "set", "br0", "up")
        for i, (name, address) in enumerate(zip(self.names, self.addresses)):
            port = "p%d" % i
            # Made inside the namespaces: no device of a context is ever on the machine's own.
            _ip("-n", self.hub, "link", "add", port, "type", "veth", "peer", "name", INTERFACE,
                "netns", name)
            _ip("-n", self.hub, "link", "set", port, "master", "br0", "up")
            _ip("-n", name, "link", "set", "lo", "up")
            _ip("-n", name, "addr", "add", "%s/%d" % (address, self.prefix_length), "dev",
                INTERFACE)
            _ip("-n", name, "link", "set", INTERFACE, "up")
            _ip("-n", name, "route", "add", MULTICAST_ROUTE, "dev", INTERFACE)

    def _wait_ready(self, timeout=5):
        """Until every member's link is up and every bridge port forwards, so that the first
        packet a test sends is not lost."""
        deadline = time.monotonic() + timeout
        while True:
            waiting = []
            for i, name in enumerate(self.names):
                link = json.loads(_ip("-n", name, "-j", "link", "show", "dev", INTERFACE))[0]
                if link.get("operstate") != "UP":
                    waiting.append("%s %s is %s" % (name, INTERFACE, link.get("operstate")))
                port = json.loads(_ip("-n", self.hub, "-j", "-d", "link", "show", "dev",
                                      "p%d" % i))[0]
                state = port.get("linkinfo", {}).get("info_slave_data", {}).get("state")
                if state != "forwarding":
                    waiting.append("bridge port p%d is %s" % (i, state))
            if not waiting:
                return
            if time.monotonic() > deadline:
                raise RuntimeError("namespaces not ready within %d s: %s"
                                   % (timeout, "; ".join(waiting)))
            time.sleep(0.01)

    def close(self, quiet=False):
        """Ends every process inside and removes every namespace of the context (their devices
        go with them). Safe to call again. Raises if something could not be removed, unless
        quiet, when it only says so on stderr."""
        if self.closed:
            return
        # A second Ctrl-C or a SIGTERM must not cut the removal short; it is taken afterwards.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
        failures = []
        try:
            for name in self.all_names():
                try:
                    _remove(name, kill=True)
                except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                    failures.append("%s: %s" % (name, e))
            left = [name for name in self.all_names() if name in listed()]
            failures += ["%s is still there" % name for name in left if not
                         any(f.startswith(name + ":") for f in failures)]
            with _lock:
                _live_names.difference_update(set(self.all_names()) - set(left))
                if not left and self in _open:
                    _open.remove(self)
            self.closed = not left
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        if failures:
            message = "could not remove every namespace: " + "; ".join(failures)
            if quiet:
                print("netns: " + message, file=sys.stderr)
            else:
                raise RuntimeError(message)

    def __exit__(self, kind, value, traceback):
        # While the test's own failure propagates, a removal problem is told, not raised over it.
        self.close(quiet=kind is not None)
        return False
