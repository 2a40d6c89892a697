"""Runs the real program as a user does: under Xvfb, in a temporary working folder, with
real key presses (xdotool), the window title, screenshots and the show log parsed as XML."""

import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("ZV_PROGRAM", os.path.join(ROOT, "build", "zelvaronix"))
DEMO = os.path.join(ROOT, "demo")
STARTUP_CAPTION = "Zelvaronix  1.0 beta 4.05"
# The real ImageMagick; a machine may have another "convert" earlier on its PATH.
CONVERT = "/usr/bin/convert"


class Xvfb:
    """One virtual screen for a whole test module. Xvfb picks a free display itself and
    writes its number to a pipe once it accepts clients (-displayfd)."""

    def __init__(self, depth=24, size="1024x768"):
        read_end, write_end = os.pipe()
        # -noreset: without it back-to-back clients now and then fail to connect.
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%sx%d" % (size, depth),
             "-noreset", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        try:
            number = self._read_display(read_end)
        finally:
            os.close(read_end)
        if number is None:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    @staticmethod
    def _read_display(fd, timeout=20):
        text = b""
        deadline = time.time() + timeout
        while not text.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.time()))
            if not ready:
                break
            chunk = os.read(fd, 16)
            if not chunk:
                break
            text += chunk
        text = text.strip()
        return text.decode() if text.isdigit() else None

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("SDL_VIDEODRIVER", None)
        env["SDL_AUDIODRIVER"] = "dummy"
        return env

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()


def _default_sigint():
    # A background job of a non-interactive shell inherits SIGINT as ignored, and SDL then
    # does not hook it; the program must see it as a user's terminal would deliver it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def _child_setup(preexec):
    def setup():
        _default_sigint()
        if preexec:
            preexec()
    return setup


def release_held_keys(display):
    """Releases every key the server holds down. A key that ended a show is pressed in the
    server and its release then finds no window; the SDL 1.2 layer over SDL 2 would give the
    next show on the screen that key as a press of its own."""
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    d = xdisplay.Display(display)
    for index, byte in enumerate(d.query_keymap()):
        for bit in range(8):
            if byte & (1 << bit):
                xtest.fake_input(d, X.KeyRelease, index * 8 + bit)
    d.sync()
    d.close()


class Show:
    """The program running in its own working folder."""

    def __init__(self, xvfb, args=(), with_startup_files=True, workdir=None, env=None,
                 preexec=None, wrap=None):
        """preexec runs in the child in its working folder, before the program starts; wrap
        turns the program's argv into the one to start (to run it in a network namespace)."""
        self.xvfb = xvfb
        self.own_dir = workdir is None
        self.dir = workdir or tempfile.mkdtemp(prefix="zve2e.")
        if with_startup_files:
            for name in ("00_dscf2602.jpg", "icon_zelvaro.bmp"):
                shutil.copy(os.path.join(DEMO, name), self.dir)
        self.out_path = os.path.join(self.dir, ".stdout")
        self.err_path = os.path.join(self.dir, ".stderr")
        self.out = open(self.out_path, "wb")
        self.err = open(self.err_path, "wb")
        run_env = xvfb.env() if xvfb else dict(os.environ)
        if env:
            run_env.update(env)
        if xvfb:
            release_held_keys(xvfb.display)
        argv = [PROGRAM] + list(args)
        self.proc = subprocess.Popen(wrap(argv) if wrap else argv, cwd=self.dir, stdout=self.out,
                                     stderr=self.err, env=run_env,
                                     preexec_fn=_child_setup(preexec))
        self.window = None

    def stdout(self):
        self.out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def stderr(self):
        self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode("latin-1")

    def wait_for(self, predicate, timeout=15, what="condition"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = predicate()
            if value:
                return value
            if self.proc.poll() is not None:
                raise AssertionError("program ended (status %s) while waiting for %s\nstdout:\n%s\nstderr:\n%s"
                                     % (self.proc.returncode, what, self.stdout()[-3000:], self.stderr()[-3000:]))
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s\nstdout tail:\n%s\nstderr tail:\n%s"
                             % (what, self.stdout()[-3000:], self.stderr()[-2000:]))

    def wait_output(self, text, timeout=15, count=1):
        return self.wait_for(lambda: self.stdout().count(text) >= count, timeout, repr(text))

    def _windows(self):
        """The windows of this show's process: another show on the same screen, or one that
        ended a moment ago, may have a window of the same name."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                            "--name", "Zelvaronix"],
                           env=self.xvfb.env(), capture_output=True, text=True)
        return r.stdout.split()

    def find_window(self, timeout=15):
        """The show's window as it is now: the SDL 1.2 layer over SDL 2 replaces the first
        window it opens, and a new video mode may replace it again."""
        def search():
            ids = self._windows()
            return ids[-1] if ids else None
        self.window = self.wait_for(search, timeout, "the window")
        return self.window

    def caption(self):
        self.find_window()
        r = subprocess.run(["xdotool", "getwindowname", self.window], env=self.xvfb.env(),
                           capture_output=True)
        return r.stdout.decode("utf-8", "replace").rstrip("\n")

    def wait_caption(self, predicate, timeout=15):
        return self.wait_for(lambda: (lambda c: c if predicate(c) else None)(self.caption()), timeout,
                             "a caption")

    def _xdotool_to_window(self, command, keys, options=()):
        # To this show's own window, never to whichever window has the focus. Looked up each
        # time: a new video mode may give the show a new window.
        self.find_window()
        run = subprocess.run(["xdotool", command, "--window", self.window] + list(options) + list(keys),
                             env=self.xvfb.env(), stderr=subprocess.PIPE)
        if run.returncode == 0:
            return
        # A key that ends the show takes the window with it, and xdotool cannot release the
        # key in it. Any other failure is the harness's.
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            raise AssertionError("xdotool %s to window %s failed: %s"
                                 % (command, self.window, run.stderr.decode(errors="replace")))
        # The server would keep the key held for the next show, which (on the SDL 1.2 layer over
        # SDL 2) would then take its press for a repeat.
        subprocess.run(["xdotool", "keyup"] + [k for key in keys for k in key.split("+")],
                       env=self.xvfb.env(), stderr=subprocess.DEVNULL)

    def key(self, *keys, delay_ms=30):
        self._xdotool_to_window("key", keys, ("--delay", str(delay_ms)))

    def keydown(self, key):
        self._xdotool_to_window("keydown", (key,))

    def keyup(self, key):
        self._xdotool_to_window("keyup", (key,))

    def screenshot(self, path, window=False):
        """The whole screen, or with window=True the show's window alone, so that window
        coordinates hold wherever the window was placed (classic SDL opens it at the top left,
        the compatibility library in the middle of the screen)."""
        subprocess.run(["import", "-display", self.xvfb.display, "-window", "root", path],
                       env=self.xvfb.env(), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if window:
            x, y, w, h = self.window_geometry()
            subprocess.run([CONVERT, path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                           check=True)
        return path

    def window_geometry(self):
        """(x, y, width, height) of the show's window on the screen."""
        self.find_window()
        r = subprocess.run(["xwininfo", "-id", self.window], env=self.xvfb.env(), capture_output=True,
                           text=True, check=True)
        fields = dict(line.strip().split(":", 1) for line in r.stdout.splitlines() if ":" in line)
        return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                "Height"))

    def pause(self):
        """Holds the show (the p key) so that a screenshot sees a screen that does not change;
        resume() lets it go on."""
        count = self.stdout().count("P -> pause = true\n")
        self.key("p")
        self.wait_output("P -> pause = true\n", count=count + 1)

    def resume(self):
        count = self.stdout().count("P -> pause = false\n")
        self.key("p")
        self.wait_output("P -> pause = false\n", count=count + 1)

    def displayed_files(self):
        """The file of every display the show log holds so far, in order."""
        return re.findall(r'<img file="([^"]*)"', self.log_text())

    def wait_displays(self, more, timeout=15):
        """Waits until the show log holds more displays than it does now."""
        count = len(self.displayed_files()) + more
        return self.wait_for(lambda: len(self.displayed_files()) >= count, timeout,
                             "%d more displays" % more)

    def pixel(self, png, x, y):
        """(r, g, b) of one pixel of a screenshot."""
        r = subprocess.run([CONVERT, png, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                            "%%[fx:int(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"],
                           capture_output=True, text=True, check=True)
        return tuple(int(v) for v in r.stdout.strip().split(","))

    def window_properties(self, *names):
        """The named properties of the show's window: a list of numbers or a text each, None
        where the window does not have it."""
        from Xlib import X, display as xdisplay
        self.find_window()
        d = xdisplay.Display(self.xvfb.display)
        try:
            w = d.create_resource_object("window", int(self.window))
            values = []
            for name in names:
                prop = w.get_full_property(d.intern_atom(name), X.AnyPropertyType)
                value = None if prop is None else prop.value
                values.append(value.decode("utf-8", "replace") if isinstance(value, bytes) else
                              None if value is None else list(value))
            return values
        finally:
            d.close()

    def sdl_is_compat(self):
        """Whether the program runs on the SDL 1.2 compatibility library (its versions count
        from 1.2.50) rather than classic SDL 1.2, as the loader finds it with this environment."""
        r = subprocess.run(["ldd", PROGRAM], env=self.xvfb.env(), capture_output=True, text=True,
                           check=True)
        path = re.search(r"libSDL-1\.2\.so\.0 => (\S+)", r.stdout).group(1)
        found = re.search(r"libSDL-1\.2\.so\.1\.2\.(\d+)$", os.path.realpath(path))
        return bool(found) and int(found.group(1)) >= 50

    def close_window(self):
        """What the window's close button does: WM_DELETE_WINDOW to the window, which must be
        this show's (not one a show before it left on the screen) and titled as the show."""
        from Xlib import X, display as xdisplay, protocol
        self.find_window()
        if self.window not in self._windows():
            raise AssertionError("window %s is not this show's" % self.window)
        if not self.caption().startswith("Zelvaronix"):
            raise AssertionError("window %s is titled %r, not as the show" % (self.window, self.caption()))
        d = xdisplay.Display(self.xvfb.display)
        w = d.create_resource_object("window", int(self.window))
        delete = d.intern_atom("WM_DELETE_WINDOW")
        protocols = d.intern_atom("WM_PROTOCOLS")
        ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        # A round trip, so that the server has taken the message before the connection goes.
        d.sync()
        d.close()

    def wait_exit(self, timeout=15):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("program did not end\nstdout tail:\n%s" % self.stdout()[-2000:])
        # The window that closed is the one the show had. The server takes a moment to notice
        # that its client has gone.
        deadline = time.time() + 5
        while self.window and self.window in self._windows():
            if time.time() > deadline:
                raise AssertionError("window %s is still open after the show ended" % self.window)
            time.sleep(0.02)
        return status

    def log_path(self):
        logs = glob.glob(os.path.join(self.dir, "imgseq_*.xml"))
        return logs[0] if len(logs) == 1 else None

    def log_text(self):
        with open(self.log_path(), "rb") as f:
            return f.read().decode("latin-1")

    def log(self):
        """The finished show log as an element tree, parsed from its bytes as any XML parser
        reads it (raises on malformed XML)."""
        with open(self.log_path(), "rb") as f:
            return ET.fromstring(f.read())

    def records(self):
        """(tag, attributes) of every display record, the init element first; a file name is
        given as its bytes read as Latin-1."""
        tree = self.log()
        seq = tree.find("imgseq")
        records = []
        for e in seq:
            if e.tag in ("init", "img"):
                attrib = dict(e.attrib)
                if "file" in attrib:
                    attrib["file"] = name_bytes(attrib["file"]).decode("latin-1")
                records.append((e.tag, attrib))
        return records

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()
        if self.own_dir and not os.environ.get("ZV_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)


class ScreenTest(unittest.TestCase):
    """A test class whose tests share one virtual screen, self.x; start() runs a show on it
    that is ended and cleaned up after the test."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()
        cls.addClassCleanup(cls.x.stop)

    @classmethod
    def temp_folder(cls, prefix):
        """A folder removed after the class's tests."""
        folder = tempfile.mkdtemp(prefix=prefix)
        cls.addClassCleanup(shutil.rmtree, folder, True)
        return folder

    def start(self, args=(), **kw):
        show = Show(self.x, args, **kw)
        self.addCleanup(show.close)
        return show


def _escaped_byte(b):
    return b >= 0x80 or (0 < b < 0x20 and b not in (9, 10, 13))


def name_bytes(text):
    """The bytes of a name as the show log writes it: a byte that XML cannot carry travels as
    the private-use character U+F700 + byte."""
    out = bytearray()
    for ch in text:
        code = ord(ch)
        if 0xF700 < code <= 0xF7FF and _escaped_byte(code - 0xF700):
            out.append(code - 0xF700)
        else:
            out += ch.encode("utf-8")
    return bytes(out)


def children(pid):
    """The processes whose parent is pid: a show's workers."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def make_pictures(folder, specs):
    """specs: list of (relative path, (w, h), colour name), the path optionally prefixed with
    an ImageMagick format ("PNG24:red.png")."""
    for rel, (w, h), colour in specs:
        fmt, _, name = rel.rpartition(":")
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        out = fmt + ":" + path if fmt else path
        subprocess.run([CONVERT, "-size", "%dx%d" % (w, h), "xc:" + colour, out], check=True)


# What a script tells CTest when it could run none of its tests (no network namespaces here,
# say), so that they show as skipped rather than passed.
ALL_SKIPPED = 77


def main():
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    # A class skipped in its setUpClass counts as one skip and runs none of its tests.
    skipped_tests = sum(isinstance(test, unittest.TestCase) for test, _ in result.skipped)
    if result.skipped and result.testsRun == skipped_tests and result.wasSuccessful():
        sys.exit(ALL_SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)
