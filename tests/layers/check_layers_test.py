#!/usr/bin/env python3
"""The layer checker on small source trees: what it lets through and what it reports."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check_layers.py"


def check(files):
    """Runs the checker on a tree of {path under src/: text}; returns (status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, "src", name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return run.returncode, run.stdout


class CheckLayersTest(unittest.TestCase):
    def test_includes_of_lower_layers_and_the_own_folder_pass(self):
        status, out = check({
            "app/loop.cpp": '#include "input/events.h"\n#include "state/show_state.h"\n',
            "input/keys.cpp": '#include "show/grid.h"\n#include "input/action.h"\n',
            "show/grid.cpp": '#include "state/show_state.h"\n#include <SDL.h>\n',
            "report/main.cpp": '#include "report/text.h"\n',
        })
        self.assertEqual((0, ""), (status, out))

    def test_upward_sideways_and_unknown_folders_are_reported_with_their_line(self):
        cases = [
            ({"show/a.cpp": '\n#include "app/event_loop.h"\n'},
             "src/show/a.cpp:2: show includes app"),
            ({"show/a.cpp": '#  include "showlog/show_log.h"\n'},
             "src/show/a.cpp:1: show includes showlog"),
            ({"state/s.h": '#include "collection/iterators.h"\n'},
             "src/state/s.h:1: state includes collection"),
            ({"report/r.cpp": '#include "state/show_state.h"\n'},
             "src/report/r.cpp:1: report includes state"),
            ({"extra/x.cpp": "\n"}, "folder 'extra' has no layer"),
        ]
        for files, expected in cases:
            status, out = check(files)
            self.assertEqual(1, status, out)
            self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
