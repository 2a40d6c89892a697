#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder of its own layer or one above it, or
declares ahead a class or struct that only such a folder defines (a way round the includes).

Usage: check_layers.py [SOURCE_ROOT]. Prints every offending include and declaration with its
file and line; exit status 1 when there is one, 0 otherwise.
"""
import pathlib
import re
import sys

# From the bottom up. A folder may include its own headers and those of lower layers only.
LAYERS = [
    ["platform"],
    ["state"],
    ["collection", "show", "showlog", "cdaudio", "beat"],
    ["input", "prepare"],
    ["remote"],
    ["app"],
]
# The report tool is a program of its own: it may use the platform layer and the show log's
# folder (it links only the reader there), nothing else of the show.
# The remote control's client, msg, speaks only the socket's language and uses nothing else.
SEPARATE = {"report": {"platform", "showlog"}, "msg": set()}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')
# What the scanner below steps over: comments, raw and other string literals, character
# literals, preprocessor lines (with their continuations).
SKIPPED = re.compile(r'\b(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(.*?\)\1"|'
                     r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|"
                     r'^[ \t]*#(?:\\\n|[^\n])*', re.S | re.M)
# A class or struct named ahead, "class X;", or defined, "struct X final : Base {"; a template
# head before it is allowed, "enum class X;" is no class.
CLASS = re.compile(r'(?<![\w])(enum\s+)?(?:class|struct)\s+(?:alignas\s*\([^)]*\)\s*)?(\w+)\s*'
                   r'(;|(?:final\s*)?(?::[^;{}()]*)?\{)')
# The opening of a namespace's body, or of extern "C" (its string blanked): what is declared
# inside is still at namespace scope.
NAMESPACE_OPENING = re.compile(r'\b(?:(?:inline\s+)?namespace(?:\s+[\w:]+)?|extern)\s*$')


def allowed(folder):
    if folder in SEPARATE:
        return SEPARATE[folder] | {folder}
    for level, group in enumerate(LAYERS):
        if folder in group:
            below = {f for lower in LAYERS[:level] for f in lower}
            return below | {folder}
    return None


def blank(match):
    """The skipped text as blanks, keeping its line ends so that line numbers stay right."""
    return re.sub(r"[^\n]", " ", match.group(0))


def classes(text):
    """(name, line, whether defined, whether at namespace scope) of each class or struct that
    text declares ahead or defines."""
    code = SKIPPED.sub(blank, text)
    found = []
    # For each brace open at the scanner's position: whether it opened a namespace's body.
    braces = []
    at = 0
    for match in CLASS.finditer(code):
        for position in range(at, match.start()):
            if code[position] == "{":
                braces.append(bool(NAMESPACE_OPENING.search(code[at:position])))
                at = position + 1
            elif code[position] == "}":
                if braces:
                    braces.pop()
                at = position + 1
            elif code[position] == ";":
                at = position + 1
        at = max(at, match.start())
        if not match.group(1):
            found.append((match.group(2), code.count("\n", 0, match.start()) + 1,
                          match.group(3) != ";", all(braces)))
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src"
    problems = []
    sources = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(root).parts[0]
        permitted = allowed(folder)
        if permitted is None:
            problems.append("%s: folder %r has no layer" % (path, folder))
            continue
        text = path.read_text(errors="replace")
        sources.append((path, folder, permitted, text))
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) not in permitted:
                problems.append("%s:%d: %s includes %s, which is not below it"
                                % (path, number, folder, match.group(1)))
    # The folders whose headers define each class or struct.
    defined_in = {}
    for path, folder, _, text in sources:
        if path.suffix == ".h":
            for name, _, definition, _ in classes(text):
                if definition:
                    defined_in.setdefault(name, set()).add(folder)
    for path, folder, permitted, text in sources:
        for name, number, definition, namespace_scope in classes(text):
            homes = defined_in.get(name, set())
            if not definition and namespace_scope and homes and not homes & permitted:
                problems.append("%s:%d: %s declares %s, which only %s defines, not below it"
                                % (path, number, folder, name, ", ".join(sorted(homes))))
    for problem in problems:
        print(problem)
    if problems:
        print("%d upward or sideways includes or declarations" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
