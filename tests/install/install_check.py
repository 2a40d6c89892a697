"""Installs the build into a temporary staging folder (DESTDIR) and checks the installed tree:
its layout, --help and --version, the start-up files found from any folder, the desktop
launcher's working folder, the manual pages, the desktop entry, the shell completion, the
report's --xsl and the remote control client's usage. Usage: install_check.py BUILD_DIR PREFIX BUILD_TREE_PROGRAM"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

BUILD, PREFIX, BUILD_PROGRAM = sys.argv[1:4]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXPECTED = """bin/zelvaronix
bin/zelvaronix-msg
bin/zelvaronix-report
libexec/zelvaronix/zelvaronix-open
share/applications/zelvaronix.desktop
share/bash-completion/completions/zelvaronix
share/bash-completion/completions/zelvaronix-msg
share/bash-completion/completions/zelvaronix-report
share/doc/zelvaronix/changelog.gz
share/doc/zelvaronix/copyright
share/icons/hicolor/32x32/apps/zelvaronix.png
share/man/man1/zelvaronix-msg.1.gz
share/man/man1/zelvaronix-report.1.gz
share/man/man1/zelvaronix.1.gz
share/zelvaronix/00_dscf2602.jpg
share/zelvaronix/icon_zelvaro.bmp
share/zelvaronix/info.xsl""".split()
EXECUTABLE = {"bin/zelvaronix", "bin/zelvaronix-msg", "bin/zelvaronix-report",
              "libexec/zelvaronix/zelvaronix-open"}


def show_env(**extra):
    env = dict(os.environ)
    env.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.update(extra)
    return env


def log_text(log_folder):
    logs = glob.glob(os.path.join(log_folder, "imgseq_*.xml"))
    if not logs:
        return ""
    with open(logs[0], encoding="latin-1") as f:
        return f.read()


def run_show_until(cmd, cwd, env, log_folder, until='<img file="', until_stderr=None):
    """Starts the show, waits until its log in log_folder holds the text until (or its standard
    error the text until_stderr), ends it with SIGTERM; returns (stdout, stderr, the display
    records' file attributes)."""
    folder = tempfile.mkdtemp(prefix="zvout.")
    out_path, err_path = os.path.join(folder, "out"), os.path.join(folder, "err")

    def read(path):
        with open(path, encoding="latin-1") as f:
            return f.read()

    with open(out_path, "w") as out, open(err_path, "w") as err:
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=err,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    deadline = time.time() + 30
    try:
        while time.time() < deadline and proc.poll() is None:
            if until_stderr is not None:
                if until_stderr in read(err_path):
                    break
            elif until in log_text(log_folder):
                break
            time.sleep(0.05)
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    stdout, stderr = read(out_path), read(err_path)
    shutil.rmtree(folder)
    text = log_text(log_folder)
    files = [e.get("file") for e in ET.fromstring(text).iter("img")] if text else []
    return stdout, stderr, files


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="zvinstall.")
        cls.stage = os.path.join(cls.temp, "stage")
        env = dict(os.environ, DESTDIR=cls.stage)
        done = subprocess.run(["cmake", "--install", BUILD], env=env, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + done.stdout + done.stderr)
        cls.prefix = cls.stage + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def folder(self, name):
        path = os.path.join(self.temp, name)
        os.makedirs(path, exist_ok=True)
        return path

    def test_layout(self):
        found = []
        for base, _, names in os.walk(self.stage):
            found += [os.path.relpath(os.path.join(base, n), self.prefix) for n in names]
        self.assertEqual(sorted(EXPECTED), sorted(found))
        for rel in found:
            mode = os.stat(self.path(rel)).st_mode & 0o777
            self.assertEqual(0o755 if rel in EXECUTABLE else 0o644, mode, rel)
        for rel in ("share/zelvaronix/info.xsl", "share/zelvaronix/icon_zelvaro.bmp"):
            with open(self.path(rel), "rb") as a, open(os.path.join(ROOT, "demo", os.path.basename(rel)), "rb") as b:
                self.assertEqual(b.read(), a.read(), rel)

    def test_help_and_version_answer_before_anything_else(self):
        work = self.folder("info")
        for program, args, first in (
                ("zelvaronix", ["--help"], "usage: zelvaronix"),
                ("zelvaronix", ["-h"], "usage: zelvaronix"),
                ("zelvaronix", ["--version"], "zelvaronix 1.0 beta 4.05\n"),
                ("zelvaronix", ["-fullscreen", "--version", "pics"], "zelvaronix 1.0 beta 4.05\n"),
                ("zelvaronix-msg", ["--help"], "usage: zelvaronix-msg SOCKET COMMAND")):
            with self.subTest(program=program, args=args):
                # No display and no video driver: the show itself could not start here.
                env = dict(os.environ)
                env.pop("DISPLAY", None)
                env.pop("SDL_VIDEODRIVER", None)
                done = subprocess.run([self.path("bin/" + program)] + args, cwd=work, env=env,
                                      capture_output=True, text=True, timeout=10)
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertTrue(done.stdout.startswith(first), done.stdout)
                self.assertEqual("", done.stderr)
                self.assertEqual([], os.listdir(work), "no show log, nothing written")

    def test_installed_show_finds_its_startup_files_from_any_folder(self):
        work = self.folder("elsewhere")
        empty = self.folder("nothing-to-show")
        out, err, files = run_show_until(
            [self.path("bin/zelvaronix"), empty], work, show_env(), work)
        self.assertNotIn("Couldn't load", err, err[:500])
        self.assertIn("Transparent pixel of icon", out)
        startup = os.path.realpath(self.path("share/zelvaronix/00_dscf2602.jpg"))
        self.assertEqual([startup], files[:1])

    def test_build_tree_show_has_no_data_folder(self):
        work = self.folder("build-tree")
        empty = self.folder("build-tree-empty")
        # The icon is tried before the start-up picture.
        _, err, _ = run_show_until([BUILD_PROGRAM, empty], work, show_env(), work,
                                   until_stderr="Couldn't load 00_dscf2602.jpg")
        self.assertIn("Couldn't load icon_zelvaro.bmp", err, err[:500])
        self.assertIn("Couldn't load 00_dscf2602.jpg", err, err[:500])

    def test_desktop_launcher_runs_in_the_state_folder_with_an_absolute_folder(self):
        picture = os.path.join(ROOT, "demo", "00_dscf2602.jpg")
        # A folder whose name ends in line breaks, next to one without them: the launcher's
        # shell would drop them from a name it took from a command's output.
        for case, pics in (("default", "pics"), ("XDG_STATE_HOME", "pics"),
                           ("line breaks", "pics\n\n")):
            with self.subTest(case=case):
                home = self.folder("home-" + case)
                caller = self.folder("caller-" + case)
                os.makedirs(os.path.join(caller, pics), exist_ok=True)
                shutil.copy(picture, os.path.join(caller, pics, "a.jpg"))
                if pics != "pics":
                    os.makedirs(os.path.join(caller, "pics"), exist_ok=True)
                    shutil.copy(picture, os.path.join(caller, "pics", "other.jpg"))
                env = show_env(HOME=home)
                env.pop("XDG_STATE_HOME", None)
                if case == "XDG_STATE_HOME":
                    env["XDG_STATE_HOME"] = os.path.join(home, "st")
                    state = os.path.join(home, "st", "zelvaronix")
                else:
                    state = os.path.join(home, ".local", "state", "zelvaronix")
                _, err, files = run_show_until(
                    [self.path("libexec/zelvaronix/zelvaronix-open"), pics], caller, env, state,
                    until="a.jpg")
                self.assertNotIn("Couldn't load", err, err[:500])
                shown = sorted(set(files))
                self.assertIn(os.path.join(os.path.realpath(caller), pics, "a.jpg"), shown)
                self.assertEqual([], [f for f in shown if f.endswith("other.jpg")])
                self.assertEqual([], glob.glob(os.path.join(caller, "imgseq_*")))
                self.assertEqual([], glob.glob(os.path.join(home, "imgseq_*")))

    def test_desktop_entry_is_valid_and_opens_folders(self):
        entry = self.path("share/applications/zelvaronix.desktop")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((0, ""), (done.returncode, done.stdout + done.stderr))
        text = open(entry).read()
        self.assertIn("MimeType=inode/directory;\n", text)
        self.assertIn("Exec=%s/libexec/zelvaronix/zelvaronix-open %%f\n" % PREFIX, text)

    def test_manual_pages_pass_mans_checks(self):
        common = ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS")
        for page, sections in (("zelvaronix", common + ("FILES",)),
                               ("zelvaronix-report", common + ("FILES",)),
                               ("zelvaronix-msg",
                                common + ("DESCRIPTION", "EXAMPLES", "SEE ALSO"))):
            with self.subTest(page=page):
                path = self.path("share/man/man1/%s.1.gz" % page)
                # The check Debian's lintian runs on every manual page.
                done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                                      capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual("", done.stderr)
                text = subprocess.run(["man", "-l", path], capture_output=True, text=True,
                                      env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")).stdout
                for section in sections:
                    self.assertIn("\n" + section + "\n", text, page)
        text = subprocess.run(["man", "-l", self.path("share/man/man1/zelvaronix.1.gz")],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80")).stdout
        for heading in ("KEYS", "THE SHOW LOG", "ENVIRONMENT", "SDL12COMPAT_FAKE_CDROM_PATH"):
            self.assertIn(heading, text)

    def test_bash_completion(self):
        where = self.folder("complete")
        os.makedirs(os.path.join(where, "alpha"), exist_ok=True)
        open(os.path.join(where, "a.xml"), "w").close()
        open(os.path.join(where, "a.jpg"), "w").close()
        cases = [
            ("zelvaronix", "_zelvaronix", ["zelvaronix", "-de"], ["-delay"]),
            ("zelvaronix", "_zelvaronix", ["zelvaronix", "--v"], ["--version"]),
            ("zelvaronix", "_zelvaronix", ["zelvaronix", "a"], ["alpha"]),
            ("zelvaronix", "_zelvaronix", ["zelvaronix", "-delay", "a"], []),
            ("zelvaronix-report", "_zelvaronix_report", ["zelvaronix-report", "--x"], ["--xsl"]),
            ("zelvaronix-report", "_zelvaronix_report", ["zelvaronix-report", "a"], ["a.xml", "alpha"]),
            ("zelvaronix-report", "_zelvaronix_report", ["zelvaronix-report", "--xsl", "a"], ["alpha"]),
        ]
        # zelvaronix-msg: options, then the socket (any file), the command, set's or get's property.
        cases += [("zelvaronix-msg", "_zelvaronix_msg", ["zelvaronix-msg"] + words, expected)
                  for words, expected in [
                      (["--e"], ["--events"]),
                      (["a"], ["a.jpg", "a.xml", "alpha"]),
                      (["--events", "a"], ["a.jpg", "a.xml", "alpha"]),
                      (["--events", "zv.sock", ""], []),
                      (["zv.sock", "cd-p"], ["cd-pause", "cd-play", "cd-prev"]),
                      (["zv.sock", "set", "p"], ["pause"]),
                      (["zv.sock", "get", "p"], ["pause", "picture"]),
                      (["zv.sock", "next", ""], []),
                      (["zv.sock", "set", "delay", ""], []),
                  ]]
        for script, function, words, expected in cases:
            with self.subTest(words=words):
                code = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); %s; '
                        'printf "%%s\\n" "${COMPREPLY[@]}"' % function)
                done = subprocess.run(
                    ["bash", "-c", code, "complete",
                     self.path("share/bash-completion/completions/" + script)] + words,
                    cwd=where, capture_output=True, text=True)
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual(sorted(expected), sorted(l for l in done.stdout.split("\n") if l))

    def test_report_copies_its_stylesheet(self):
        with open(os.path.join(ROOT, "demo", "info.xsl"), "rb") as f:
            stylesheet = f.read()
        for program in (self.path("bin/zelvaronix-report"), os.path.join(BUILD, "zelvaronix-report")):
            with self.subTest(program=program):
                target = tempfile.mkdtemp(dir=self.temp)
                done = subprocess.run([program, "--xsl", target], capture_output=True, text=True)
                self.assertEqual((0, os.path.join(target, "info.xsl") + "\n"), (done.returncode, done.stdout),
                                 done.stderr)
                with open(os.path.join(target, "info.xsl"), "rb") as f:
                    self.assertEqual(stylesheet, f.read())
        done = subprocess.run([self.path("bin/zelvaronix-report"), "--xsl", os.path.join(self.temp, "nope")],
                              capture_output=True, text=True)
        self.assertEqual(1, done.returncode)
        self.assertIn("not a folder", done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
