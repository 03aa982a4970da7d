#!/usr/bin/env python3
"""The rooms of imgctl: each subcommand's sources stand beside the others, on one shared room.

    rooms_check.py SOURCE_DIR      checks tools/imgctl of the source tree
    rooms_check.py --cases         checks the checker on small trees planted with faults

A file of a command's room may include its own room's headers and those of common/; a file of
common/ includes only common/'s; main.cpp, which wires the commands together, includes any. A
file of tools/imgctl that is in no room is a fault too: ROOMS must say where it stands. The
quoted includes are resolved as the compiler resolves them for the tool (the including file's
folder first, then tools/imgctl); what resolves to no file of the tool is a header of the library
or of a package and is not checked here.

One more rule holds for every file but the one that owns the streams (common/Console.cpp): the
library prints on the process's standard output, which the tool routes away from its answers, so
no file writes to stdout or descriptor 1 (the answers go to out()) or holds a colour code (colour
goes through coloured(), which knows when the stream shows it).
"""
import os
import re
import sys
import tempfile

# Every room, by the paths (relative to tools/imgctl) of its folders ("dir/") and files.
ROOMS = {
    "common": ["common/"],
    "shell": ["shell/", "Shell.h"],
    "page": ["page/", "Page.h", "Page.cpp"],
    "serve": ["serve/"],
    "plan": ["Plan.h", "Plan.cpp"],
    "check-isp": ["checkisp/", "CheckIsp.h", "CheckIsp.cpp"],
    "style": ["Style.h", "Style.cpp"],
    "files": ["Files.h", "Files.cpp"],
    "oneshot": ["OneShot.h", "OneShot.cpp"],
    "replay": ["replay/", "Replay.h", "Replay.cpp"],
    "update-check": ["updatecheck/", "UpdateCheck.h", "UpdateCheck.cpp"],
}
SHARED = "common"
WIRING = "main.cpp"
SOURCES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The file that owns standard output, and what no other file may do with it.
STREAMS = "common/Console.cpp"
STDOUT = re.compile(r'\bstdout\b|\bSTDOUT_FILENO\b|\bstd::cout\b|'
                    r'(?<![\w])(?:std::)?(?:printf|vprintf|puts|putchar)\s*\(|'
                    r'\\033\[|\\x1[bB]\[|\\e\[')


def room_of(path):
    """The room of a path relative to the tool's folder; None when it is in none."""
    for room, places in ROOMS.items():
        for place in places:
            if path == place or (place.endswith("/") and path.startswith(place)):
                return room
    return None


def tool_files(tool_dir):
    files = []
    for folder, _, names in os.walk(tool_dir):
        for name in names:
            if name.endswith(SOURCES):
                files.append(os.path.relpath(os.path.join(folder, name), tool_dir))
    return sorted(files)


def resolve(tool_dir, path, name):
    """The tool file a quoted include names, relative to the tool's folder; None for a header
    that is not the tool's."""
    for base in (os.path.dirname(path), ""):
        candidate = os.path.normpath(os.path.join(base, name))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(tool_dir, candidate)):
            return candidate
    return None


def violations(tool_dir):
    """What stands where it should not, one line each: "FILE:LINE: ..."."""
    found = []
    for path in tool_files(tool_dir):
        room = room_of(path)
        if room is None and path != WIRING:
            found.append("%s: in no room (rooms_check.py names each file's room)" % path)
            continue
        with open(os.path.join(tool_dir, path), encoding="utf-8") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            code = line.split("//", 1)[0]
            if path != STREAMS and STDOUT.search(code):
                found.append("%s:%d: writes to standard output or a colour code itself: the "
                             "answers go to out(), colour through coloured() (common/Console.h)"
                             % (path, number))
            match = INCLUDE.match(line)
            if match is None:
                continue
            header = resolve(tool_dir, path, match.group(1))
            if header is None or path == WIRING:
                continue
            other = room_of(header)
            if header == WIRING or other is None:
                found.append("%s:%d: includes %s, which is in no room" % (path, number, header))
            elif other != room and other != SHARED:
                what = "the room below the commands" if room == SHARED else "the command " + room
                found.append("%s:%d: %s includes %s of the command %s" %
                             (path, number, what, header, other))
    return found


def plant(files):
    """A tool folder holding the files {path: text}."""
    tool_dir = tempfile.mkdtemp(prefix="imgctl-rooms.")
    for path, text in files.items():
        full = os.path.join(tool_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return tool_dir


def includes(*headers):
    return "".join('#include "%s"\n' % h for h in headers)


# A small tool: one header per room, each file including its own room's and common/'s.
BASE = {
    "common/Text.h": "",
    "common/Text.cpp": includes("Text.h"),
    "shell/Session.h": includes("common/Text.h"),
    "shell/Session.cpp": includes("Session.h", "Shell.h", "common/Text.h"),
    "Shell.h": "",
    "page/PageModel.h": "",
    "page/PageRender.cpp": includes("page/PageModel.h", "PageModel.h", "../common/Text.h"),
    "Page.h": includes("page/PageModel.h"),
    "Page.cpp": includes("Page.h", "common/Text.h", "ISensorController.h"),
    "serve/Api.h": "",
    "serve/Api.cpp": includes("Api.h", "common/Text.h"),
    "Plan.h": "",
    "Plan.cpp": includes("Plan.h", "common/Text.h", "KeyTable.h"),
    "checkisp/Checker.h": "",
    "CheckIsp.cpp": includes("checkisp/Checker.h"),
    "main.cpp": includes("Page.h", "Plan.h", "Shell.h", "serve/Api.h", "common/Text.h"),
}

# (what, the files changed or added, the number of faults the check must find)
CASES = [
    ("rooms that stand side by side", {}, 0),
    ("a command's folder includes another command's", {
        "shell/Commands.cpp": includes("Session.h", "serve/Api.h")}, 1),
    ("a command's file includes another command's header", {
        "Plan.cpp": includes("Plan.h", "Page.h")}, 1),
    ("a command's header includes another command's", {
        "Page.h": includes("Plan.h", "page/PageModel.h")}, 1),
    ("a subfolder reaches another command's header through ..", {
        "checkisp/Guard.cpp": includes("../Plan.h", "Checker.h")}, 1),
    ("a subfolder reaches another command's folder", {
        "page/PageRender.cpp": includes("../serve/Api.h")}, 1),
    ("common/ includes a command's header", {
        "common/Text.cpp": includes("Text.h", "Shell.h", "page/PageModel.h")}, 2),
    ("a file includes main.cpp", {"Plan.cpp": includes("Plan.h", "main.cpp")}, 1),
    ("a file in no room", {"Extra.cpp": includes("common/Text.h")}, 1),
    ("a folder in no room", {"lens/Lens.cpp": includes("../common/Text.h")}, 1),
    ("blanks in the directive", {"Plan.cpp": '  #  include "Plan.h"\n#include"Page.h"\n'}, 1),
    ("output through the tool's streams", {
        "common/Console.cpp": 'std::fputs("\\033[31m", stdout);\n',
        "Plan.cpp": includes("Plan.h") + 'std::fprintf(out(), "%d", n);\n'
                    'std::snprintf(sz, 4, "x");  // not printf(, nor stdout\n'},
     0),
    ("the answers written to standard output", {
        "Plan.cpp": 'std::printf("a");\nprintf("b");\nstd::fputs("c", stdout);\n'
                    'puts("d");\nstd::cout << "e";\n',
        "main.cpp": 'dup2(fd, STDOUT_FILENO);\n'}, 6),
    ("a colour code written past coloured()", {
        "shell/Session.cpp": 'const char* sz = "\\033[31m";\nstd::string s = "\\x1b[0m";\n'},
     2),
    ("a package's or the library's header", {
        "Style.cpp": '#include "ISensorController.h"\n#include <CLI/CLI.hpp>\n',
        "Style.h": ""}, 0),
]


def run_cases():
    failed = 0
    for what, changes, want in CASES:
        tool_dir = plant(dict(BASE, **changes))
        got = violations(tool_dir)
        if len(got) != want:
            failed += 1
            print("FAIL %s: %d faults found, %d expected%s" %
                  (what, len(got), want, "".join("\n  " + v for v in got)))
        else:
            print("ok   %s" % what)
        for folder, dirs, names in os.walk(tool_dir, topdown=False):
            for name in names:
                os.unlink(os.path.join(folder, name))
            os.rmdir(folder)
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--cases"]:
        return run_cases()
    if len(argv) != 2:
        print("usage: rooms_check.py SOURCE_DIR | --cases", file=sys.stderr)
        return 2
    found = violations(os.path.join(argv[1], "tools", "imgctl"))
    for line in found:
        print(line)
    if found:
        print("%d files or includes stand outside their rooms" % len(found))
        return 1
    print("every file of tools/imgctl stands in its room")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
