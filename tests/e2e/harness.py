"""Runs the real program as a user does: under Xvfb, in a temporary working folder, with
real key presses (xdotool), the window title, screenshots and the show log parsed as XML."""

import glob
import os
import random
import shutil
import signal
import subprocess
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
    """One virtual screen for a whole test module."""

    def __init__(self, depth=24):
        self.proc = None
        for _ in range(20):
            number = random.randint(100, 2000)
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.display = ":%d" % number
            # -noreset: without it back-to-back clients now and then fail to connect.
            self.proc = subprocess.Popen(
                ["Xvfb", self.display, "-screen", "0", "1024x768x%d" % depth, "-noreset", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._wait_ready():
                return
            self.proc.kill()
            self.proc.wait()
        raise RuntimeError("Xvfb did not start")

    def _wait_ready(self):
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            if subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return True
            time.sleep(0.05)
        return False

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


class Show:
    """The program running in its own working folder."""

    def __init__(self, xvfb, args=(), with_startup_files=True, workdir=None, env=None,
                 preexec=None):
        """preexec runs in the child in its working folder, before the program starts."""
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
        # Windows of shows still running on the same screen are not this show's.
        self.foreign_windows = set(self._windows()) if xvfb else set()
        run_env = xvfb.env() if xvfb else dict(os.environ)
        if env:
            run_env.update(env)
        self.proc = subprocess.Popen([PROGRAM] + list(args), cwd=self.dir, stdout=self.out,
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
        r = subprocess.run(["xdotool", "search", "--name", "Zelvaronix"], env=self.xvfb.env(),
                           capture_output=True, text=True)
        return r.stdout.split()

    def find_window(self, timeout=15):
        def search():
            ids = [w for w in self._windows() if w not in self.foreign_windows]
            return ids[-1] if ids else None
        self.window = self.wait_for(search, timeout, "the window")
        return self.window

    def caption(self):
        if not self.window:
            self.find_window()
        r = subprocess.run(["xdotool", "getwindowname", self.window], env=self.xvfb.env(),
                           capture_output=True)
        return r.stdout.decode("utf-8", "replace").rstrip("\n")

    def wait_caption(self, predicate, timeout=15):
        return self.wait_for(lambda: (lambda c: c if predicate(c) else None)(self.caption()), timeout,
                             "a caption")

    def key(self, *keys, delay_ms=30):
        subprocess.run(["xdotool", "key", "--delay", str(delay_ms)] + list(keys), env=self.xvfb.env(), check=True)

    def keydown(self, key):
        subprocess.run(["xdotool", "keydown", key], env=self.xvfb.env(), check=True)

    def keyup(self, key):
        subprocess.run(["xdotool", "keyup", key], env=self.xvfb.env(), check=True)

    def window_origin(self):
        """Where the window's drawing area starts on the screen (classic SDL opens it at the
        top left, the compatibility library centres it)."""
        if not self.window:
            self.find_window()
        r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(self.window)],
                           env=self.xvfb.env(), capture_output=True, text=True, check=True)
        geometry = dict(line.split("=", 1) for line in r.stdout.split())
        return int(geometry["X"]), int(geometry["Y"])

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.xvfb.display, "-window", "root", path],
                       env=self.xvfb.env(), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def pixel(self, png, x, y):
        """(r, g, b) of one pixel of a screenshot."""
        r = subprocess.run([CONVERT, png, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                            "%%[fx:int(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"],
                           capture_output=True, text=True, check=True)
        return tuple(int(v) for v in r.stdout.strip().split(","))

    def close_window(self):
        """What the window's close button does: WM_DELETE_WINDOW to the window."""
        from Xlib import X, display as xdisplay, protocol
        if not self.window:
            self.find_window()
        d = xdisplay.Display(self.xvfb.display)
        w = d.create_resource_object("window", int(self.window))
        delete = d.intern_atom("WM_DELETE_WINDOW")
        protocols = d.intern_atom("WM_PROTOCOLS")
        ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        d.flush()
        d.close()

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("program did not end\nstdout tail:\n%s" % self.stdout()[-2000:])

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


def make_pictures(folder, specs):
    """specs: list of (relative path, (w, h), colour name), the path optionally prefixed with
    an ImageMagick format ("PNG24:red.png")."""
    for rel, (w, h), colour in specs:
        fmt, _, name = rel.rpartition(":")
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        out = fmt + ":" + path if fmt else path
        subprocess.run([CONVERT, "-size", "%dx%d" % (w, h), "xc:" + colour, out], check=True)


def main():
    unittest.main(verbosity=2)
