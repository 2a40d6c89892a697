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
            "report/main.cpp": '#include "report/text.h"\n#include "showlog/show_log_reader.h"\n',
            "msg/main.cpp": '#include "msg/client.h"\n',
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
            ({"msg/client.cpp": '#include "platform/clock.h"\n'},
             "src/msg/client.cpp:1: msg includes platform"),
            ({"extra/x.cpp": "\n"}, "folder 'extra' has no layer"),
        ]
        for files, expected in cases:
            status, out = check(files)
            self.assertEqual(1, status, out)
            self.assertIn(expected, out)

    def test_a_class_declared_ahead_that_only_a_folder_not_below_defines_is_reported(self):
        cases = [
            ({"show/grid.h": "#pragma once\nclass Step;\nvoid take(Step &step);\n",
              "app/step.h": "class Step {\n};\n"},
             "src/show/grid.h:2: show declares Step, which only app defines"),
            # Sideways, as a struct, inside a namespace and extern "C".
            ({"collection/entry.h": 'namespace collection {\nextern "C" {\nstruct Caption;\n}\n}\n',
              "show/caption.h": "struct Caption : Base {\n  int lines;\n};\n"},
             "src/collection/entry.h:3: collection declares Caption, which only show defines"),
            ({"report/page.cpp": "template <typename T> class Pacing;\n",
              "state/pacing.h": "struct Pacing final {\n};\n"},
             "src/report/page.cpp:1: report declares Pacing, which only state defines"),
        ]
        for files, expected in cases:
            status, out = check(files)
            self.assertEqual(1, status, out)
            self.assertIn(expected, out)

    def test_classes_declared_ahead_of_the_own_folder_or_lower_folders_pass(self):
        status, out = check({
            "app/loop.h": "class Screen;\nclass Loop;\nstruct SDL_Surface;\nstruct Pacing;\n",
            "app/loop_impl.h": "class Loop {\n};\n",
            "state/screen.h": "namespace state {\nclass Screen {\n};\n}\n",
            "state/pacing.h": "struct Pacing {\n};\n",
            # Defined above as well as below: the lower definition is the one meant. A class of
            # a source file is no folder's own.
            "show/grid.h": "class Screen;\nstruct Options;\n",
            "app/screen.h": "class Screen {\n};\n",
            "app/main.cpp": "struct Options {\n};\n",
            # Not at namespace scope, or no declaration at all.
            "show/picture.h": "class Picture {\n  class Loop;\n  friend class Loop;\n};\n"
                              "inline void draw() { class Loop; }\n",
            "show/text.h": "// class Loop;\nconst char *t = \"class Loop;\";\nenum class Loop;\n",
        })
        self.assertEqual((0, ""), (status, out))


if __name__ == "__main__":
    unittest.main()
