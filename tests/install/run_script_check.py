"""run.sh's reading of its arguments: whether they name a folder (played from the current
folder) or not (the demo), by the options of the program's own table in src/app/usage.cpp.
run.sh is asked with --print-folder, from a copy outside the source tree so that it can
neither build nor start a show. Usage: run_script_check.py RUN_SH USAGE_CPP PROGRAM"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

RUN_SH, USAGE_CPP, PROGRAM = sys.argv[1:4]
del sys.argv[1:4]

# {"-name", "alias" or nullptr, "VALUE" or nullptr, ...
ENTRY = re.compile(r'\{"(-[^"]*)",\s*(?:nullptr|"([^"]*)"),\s*(nullptr|"[^"]*")')


def option_table():
    """(names, takes a value) of each entry of optionHelp."""
    with open(USAGE_CPP) as f:
        text = f.read()
    table = text[text.index("optionHelp[] = {"):]
    table = table[:table.index("{nullptr, nullptr, nullptr, nullptr}")]
    return [([name] + ([alias] if alias else []), value != "nullptr")
            for name, alias, value in ENTRY.findall(table)]


class RunScriptArguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="zv-run-sh-")
        cls.script = os.path.join(cls.tmp.name, "run.sh")
        shutil.copy(RUN_SH, cls.script)
        os.mkdir(os.path.join(cls.tmp.name, "pics"))
        cls.table = option_table()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def ask(self, args, program=PROGRAM):
        done = subprocess.run(["bash", self.script, "--print-folder"] + args,
                              env=dict(os.environ, ZV_PROGRAM=program), cwd=self.tmp.name,
                              capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout, done.stderr

    def assertReads(self, args, expected):
        status, out, err = self.ask(args)
        self.assertEqual((0, expected + "\n"), (status, out), "%s: %s" % (args, err))

    def test_the_table_is_read(self):
        names = {name for names, _ in self.table for name in names}
        self.assertTrue({"-delay", "-fit", "-fps", "-workers", "--help", "--version"} <= names,
                        names)
        self.assertIn((["-fps"], True), self.table)
        self.assertIn((["-fit"], False), self.table)

    def test_argument_lists(self):
        cases = [
            ([], "demo"),
            (["-fit"], "demo"),
            (["-fps", "24"], "demo"),
            (["-workers", "2"], "demo"),
            (["-fit", "-fullscreen", "-fps", "29.97", "-workers", "0"], "demo"),
            (["-delay", "50", "DIR"], "folder DIR"),
            (["-fit", "DIR"], "folder DIR"),
            (["DIR", "-fps", "24"], "folder DIR"),
            # A value is never the folder, even when it looks like an option or a folder.
            (["-delay", "-fit"], "demo"),
            (["-workers", "DIR"], "demo"),
            # The program shows the last word that is not an option, an unknown one too.
            (["a", "-fit", "b"], "folder b"),
            (["-nosuch"], "folder -nosuch"),
            (["./-fit"], "folder ./-fit"),
            (["--help"], "demo"),
            (["with space"], "folder with space"),
            # A list or a replay takes the folder's place; a folder beside it is the folder,
            # which the program then refuses.
            (["-list", "show.txt"], "list show.txt"),
            (["-delay", "50", "-list", "-"], "list -"),
            (["-replay", "a.xml", "-fit"], "replay a.xml"),
            (["-list", "a.txt", "-list", "b.txt"], "list b.txt"),
            (["-list", "show.txt", "DIR"], "folder DIR"),
            # -cdda's drive or image may be left out: what follows is its own unless it is an
            # option or a folder.
            (["-audio", "-cdda"], "demo"),
            (["-audio", "-cdda", "disc.cue"], "demo"),
            (["-cdda", "-fit", "-audio"], "demo"),
            (["-audio", "-cdda", "pics"], "folder pics"),
            (["-audio", "-cdda", "/dev/sr0", "pics"], "folder pics"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertReads(args, expected)

    def test_every_option_of_the_table(self):
        for names, takes_value in self.table:
            for name in names:
                with self.subTest(option=name):
                    if name in ("-list", "-replay"):
                        # The options that take the folder's place (above).
                        self.assertReads([name, "5", "DIR"], "folder DIR")
                    elif takes_value:
                        self.assertReads([name, "5"], "demo")
                        self.assertReads([name, "5", "DIR"], "folder DIR")
                    else:
                        self.assertReads([name], "demo")
                        self.assertReads([name, "DIR"], "folder DIR")

    def test_a_program_without_an_option_list_is_refused(self):
        status, out, err = self.ask(["DIR"], program="/bin/true")
        self.assertNotEqual(0, status)
        self.assertEqual("", out)
        self.assertIn("lists no options", err)


if __name__ == "__main__":
    unittest.main()
