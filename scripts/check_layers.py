#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder of its own layer or one above it.

Usage: check_layers.py [SOURCE_ROOT]. Prints every offending include with its file and line;
exit status 1 when there is one, 0 otherwise.
"""
import pathlib
import re
import sys

# From the bottom up. A folder may include its own headers and those of lower layers only.
LAYERS = [
    ["platform"],
    ["state"],
    ["collection", "show", "showlog", "cdaudio"],
    ["input", "prepare"],
    ["app"],
]
# The report tool is a program of its own: it may use the platform layer, nothing of the show.
SEPARATE = {"report": {"platform"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def allowed(folder):
    if folder in SEPARATE:
        return SEPARATE[folder] | {folder}
    for level, group in enumerate(LAYERS):
        if folder in group:
            below = {f for lower in LAYERS[:level] for f in lower}
            return below | {folder}
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src"
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(root).parts[0]
        permitted = allowed(folder)
        if permitted is None:
            problems.append("%s: folder %r has no layer" % (path, folder))
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) not in permitted:
                problems.append("%s:%d: %s includes %s, which is not below it"
                                % (path, number, folder, match.group(1)))
    for problem in problems:
        print(problem)
    if problems:
        print("%d upward or sideways includes" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
