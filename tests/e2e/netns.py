"""Network namespaces for tests whose programs multicast or look for peers: such traffic stays
on a segment of the test's own and never reaches this machine's interfaces.

Namespaces(n) makes n namespaces, each with lo and an interface INTERFACE holding an address of
its own, all of them on one bridge that lives in one more namespace (the hub) which takes no
part itself: every member sees the others alike and nothing else. wrap() runs a command in a
member. Leaving the context removes everything, processes still running inside included.

Each namespace is held by a process of ours (made with `unshare -n`) and entered with nsenter,
which only calls setns. `ip netns` would need mount propagation changes that fail where the
root folder is not a mount point (a chroot), and it leaves names in /run/netns that outlive a
killed run; a held namespace goes when its last process does."""

import atexit
import itertools
import json
import os
import select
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
# CTest may start a test with a PATH that lacks the system folders.
_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin", "/usr/bin", "/bin"])
IP = shutil.which("ip", path=_PATH) or "ip"
UNSHARE = shutil.which("unshare", path=_PATH) or "unshare"
NSENTER = shutil.which("nsenter", path=_PATH) or "nsenter"
PYTHON = sys.executable or shutil.which("python3", path=_PATH) or "python3"

# The holder's argv carries TAG, its owner and its namespace's name, so that any run can tell
# a holder of this module from every other process and whether its owner is still there.
TAG = "zve2e-holder"
_HOLDER_ARGV = [PYTHON, "-I", "-S", "-c"]
_TAG_AT = len(_HOLDER_ARGV) + 1

# Lives until its owner goes: the owner holds the only write end of its stdin, which the kernel
# closes however the owner ends, SIGKILL included. A parent-death signal would not do: it
# follows the thread that started the holder, not the process. On the way out it ends every
# other process in its namespace, so that a killed run leaves none of them running.
_HOLDER = r"""
import os, signal, sys, time
def leave(*_):
    raise SystemExit(0)
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGTERM, leave)
mine = os.stat("/proc/self/ns/net")
mine = (mine.st_dev, mine.st_ino)
try:
    os.write(1, b"ready\n")
    while os.read(0, 512):
        pass
finally:
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        others = 0
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                fd = os.pidfd_open(int(entry))
            except OSError:
                continue
            try:
                st = os.stat("/proc/%s/ns/net" % entry)
                if (st.st_dev, st.st_ino) == mine:
                    others += 1
                    signal.pidfd_send_signal(fd, signal.SIGKILL)
            except OSError:
                pass
            finally:
                os.close(fd)
        if not others:
            break
        time.sleep(0.01)
"""

_counter = itertools.count(1)
_lock = threading.RLock()
_holders = {}  # name -> _Holder, for every namespace of this process's open contexts
_open = []
_available = None


def _ns_id(path):
    st = os.stat(path)
    return st.st_dev, st.st_ino


_OWN_NS = _ns_id("/proc/self/ns/net")


def _start_time(pid):
    """The process's start time in clock ticks since boot: with the pid, it names the process
    even after the pid has been reused. None when there is no such process."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def _owner_alive(owner):
    pid, _, start = owner.partition(":")
    return pid.isdigit() and _start_time(int(pid)) == start


def _processes_in(ns):
    """The pids of every process in the namespace ns ((st_dev, st_ino) of its nsfs file)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if _ns_id("/proc/%s/ns/net" % entry) == ns:
                    found.append(int(entry))
            except OSError:
                pass  # gone, or a zombie, which holds no namespace
    return found


def _kill_if_in(pid, ns):
    """SIGKILL to pid if it is in ns; through a pidfd, so that a pid reused in the meantime is
    left alone."""
    try:
        fd = os.pidfd_open(pid)
    except OSError:
        return
    try:
        if _ns_id("/proc/%d/ns/net" % pid) == ns:
            signal.pidfd_send_signal(fd, signal.SIGKILL)
    except OSError:
        pass
    finally:
        os.close(fd)


def _empty(ns, spare=(), timeout=5):
    """Kills every process in ns but those in spare, until none is left; the pids still there
    after timeout."""
    if ns == _OWN_NS:
        raise RuntimeError("refusing to end the processes of this process's own namespace")
    deadline = time.monotonic() + timeout
    while True:
        inside = [pid for pid in _processes_in(ns) if pid not in spare and pid != os.getpid()]
        if not inside or time.monotonic() > deadline:
            return inside
        for pid in inside:
            _kill_if_in(pid, ns)
        time.sleep(0.005)


def _holders_on_machine():
    """(pid, owner, name) of every holder of any run of this module running now."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        # Exactly where the holder's Python has it: the unshare command that starts a holder
        # carries the tag too, before it has left this namespace.
        if len(argv) > _TAG_AT + 2 and argv[_TAG_AT] == TAG and \
                argv[_TAG_AT - 2] == "-c" and argv[1:3] == ["-I", "-S"]:
            found.append((int(entry), argv[_TAG_AT + 1], argv[_TAG_AT + 2]))
    return found


def listed():
    """The names of every namespace held now by a holder of any run of this module."""
    return sorted(name for _, _, name in _holders_on_machine())


def _sweep():
    """Ends holders (and what runs in their namespaces) that a run whose process has gone left
    behind. A holder goes by itself when its owner does; one outlives it only when a fork of
    the owner still has its pipe open."""
    for pid, owner, name in _holders_on_machine():
        if _owner_alive(owner):
            continue
        try:
            ns = _ns_id("/proc/%d/ns/net" % pid)
            if ns == _OWN_NS:
                continue
            left = _empty(ns, spare={pid})
            _kill_if_in(pid, ns)
            if left:
                print("netns: processes %s left in leftover %s" % (left, name), file=sys.stderr)
        except (OSError, RuntimeError) as e:
            print("netns: could not end leftover %s: %s" % (name, e), file=sys.stderr)


class _Holder:
    """One namespace and the process that holds it."""

    def __init__(self, name):
        self.name = name
        self.fd = None
        self.ns = None
        # Its own session: a Ctrl-C or a signal to the test's process group leaves it for the
        # test's own clean-up. Its cwd is / so that it pins no folder.
        owner = "%d:%s" % (os.getpid(), _start_time(os.getpid()))
        self.proc = subprocess.Popen(
            [UNSHARE, "-n", "--"] + _HOLDER_ARGV + [_HOLDER, TAG, owner, name],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd="/",
            start_new_session=True)

    def wait_ready(self, deadline):
        ready, _, _ = select.select([self.proc.stdout], [], [],
                                    max(0, deadline - time.monotonic()))
        line = os.read(self.proc.stdout.fileno(), 64) if ready else b""
        if line != b"ready\n":
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the holder of %s did not start (status %s): %s"
                               % (self.name, self.proc.returncode,
                                  self.proc.stderr.read().decode("utf-8", "replace").strip()
                                  or "no message"))
        # The holder is a child not yet waited for, so its pid cannot have been reused; the fd
        # keeps naming this very namespace for the commands that set it up.
        self.fd = os.open("/proc/%d/ns/net" % self.proc.pid, os.O_RDONLY | os.O_CLOEXEC)
        st = os.fstat(self.fd)
        self.ns = (st.st_dev, st.st_ino)
        if self.ns == _OWN_NS:
            raise RuntimeError("the holder of %s is in this machine's namespace" % self.name)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def path(self):
        """The namespace's file as seen by a process started with pass_fds=(self.fd,)."""
        return "/proc/self/fd/%d" % self.fd

    def ip(self, *args, batch=None, to=(), timeout=10):
        """ip run inside, with the fds of the holders in to passed on for `netns PATH`."""
        argv = [NSENTER, "--net=" + self.path(), "--", IP] + list(args)
        run = subprocess.run(argv + (["-batch", "-"] if batch else []), input=batch,
                             capture_output=True, text=True, timeout=timeout,
                             stdin=None if batch else subprocess.DEVNULL,
                             pass_fds=[self.fd] + [h.fd for h in to])
        if run.returncode != 0:
            raise RuntimeError("ip %s in %s failed (status %d): %s"
                               % (" ".join(args) or batch.strip().replace("\n", "; "), self.name,
                                  run.returncode, run.stderr.strip()))
        return run.stdout

    def end(self):
        """Kills the holder; the pids still inside after that."""
        left = []
        if self.ns is not None:
            left = _empty(self.ns, spare={self.proc.pid})
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(5)
        self.proc.stdin.close()
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
            left = [pid for pid in _processes_in(self.ns) if pid != os.getpid()]
        return left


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
    context, and kept."""
    global _available
    with _lock:
        if _available is not None:
            return _available
        missing = [(path, package) for path, package in
                   ((IP, "iproute2"), (UNSHARE, "util-linux"), (NSENTER, "util-linux"))
                   if not (os.path.isfile(path) and os.access(path, os.X_OK))]
        if os.geteuid() != 0:
            _available = (False, "network namespaces need root (effective uid %d)" % os.geteuid())
        elif missing:
            _available = (False, "no %s command (Debian package %s)"
                          % (os.path.basename(missing[0][0]), missing[0][1]))
        else:
            try:
                with Namespaces(1):
                    pass
                _available = (True, "")
            except (RuntimeError, OSError, ValueError, subprocess.TimeoutExpired) as e:
                _available = (False, "network namespaces are not usable here: %s" % e)
        return _available


def require():
    """Raises unittest.SkipTest with the reason when namespaces cannot be made here."""
    ok, why = available()
    if not ok:
        raise unittest.SkipTest(why)


def holder(ns):
    """The pid of the process that holds the namespace named ns, one of an open context's."""
    with _lock:
        found = _holders.get(ns)
        if found is None or found.ns is None or found.proc.poll() is not None:
            raise ValueError("no open namespace named %r" % (ns,))
        return found.proc.pid


def wrap(ns, argv):
    """The argv that runs argv inside the namespace named ns. The environment passes through
    unchanged (give Popen env= as for any program: DISPLAY and the rest arrive as they are).
    nsenter replaces itself with the command, so the pid Popen reports is the command's own and
    a signal sent to it reaches the command. Only the network namespace differs: every folder,
    /tmp included, is the machine's, so Unix socket files (the X server's, a show's control
    socket) are reachable from inside and outside alike."""
    return [NSENTER, "--net=/proc/%d/ns/net" % holder(ns), "--"] + [str(a) for a in argv]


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
        self._made = []
        self.closed = False

    def all_names(self):
        """Every namespace this context makes: the members and the hub."""
        return self.names + [self.hub]

    def __enter__(self):
        _sweep()
        _catch_sigterm()
        with _lock:
            taken = [name for name in self.all_names() if name in _holders]
            if taken:
                raise RuntimeError("namespace %s exists already" % taken[0])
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
            made = _Holder(name)
            with _lock:
                self._made.append(made)
                _holders[name] = made
        deadline = time.monotonic() + 10
        for made in self._made:
            made.wait_ready(deadline)
        *members, hub = self._made
        # Snooping off: the bridge floods every group, so delivery never waits on membership
        # reports nor lapses when one times out. Each peer is made right in its member's
        # namespace: no device of a context is ever on the machine's own, not even for a moment.
        lines = ["link add br0 type bridge mcast_snooping 0 stp_state 0", "link set br0 up"]
        for i, member in enumerate(members):
            lines += ["link add p%d type veth peer name %s netns %s"
                      % (i, INTERFACE, member.path()),
                      "link set p%d master br0 up" % i]
        hub.ip(batch="\n".join(lines) + "\n", to=members)
        for member, address in zip(members, self.addresses):
            member.ip(batch="link set lo up\n"
                            "addr add %s/%d dev %s\n"
                            "link set %s up\n"
                            "route add %s dev %s\n"
                      % (address, self.prefix_length, INTERFACE, INTERFACE, MULTICAST_ROUTE,
                         INTERFACE))

    def _wait_ready(self, timeout=5):
        """Until every member's link is up and every bridge port forwards, so that the first
        packet a test sends is not lost."""
        *members, hub = self._made
        deadline = time.monotonic() + timeout
        while True:
            waiting = []
            ports = {port.get("ifname"): port for port in
                     json.loads(hub.ip("-j", "-d", "link", "show", "master", "br0"))}
            for i, member in enumerate(members):
                link = json.loads(member.ip("-j", "link", "show", "dev", INTERFACE))[0]
                if link.get("operstate") != "UP":
                    waiting.append("%s %s is %s" % (member.name, INTERFACE, link.get("operstate")))
                state = ports.get("p%d" % i, {}).get("linkinfo", {}).get(
                    "info_slave_data", {}).get("state")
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
            for made in list(self._made):
                try:
                    left = made.end()
                except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                    failures.append("%s: %s" % (made.name, e))
                    continue
                if left:
                    failures.append("%s: processes %s still inside" % (made.name, left))
                with _lock:
                    self._made.remove(made)
                    _holders.pop(made.name, None)
            with _lock:
                if not self._made and self in _open:
                    _open.remove(self)
            self.closed = not self._made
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
