#!/usr/bin/env python3
"""Tests of the imgctl program: they run the real binary (under the emulator of a cross build).

    imgctl_test.py CASE SOURCE_DIR TOOL...

CASE is one of the functions named in CASES; TOOL is the program, with an emulator in front of
it if need be. Every case works in a fresh temporary folder of its own, which is also the
TMPDIR of the tool (its temporary device roots go there), and removes it at the end.
"""
import html.parser
import http.client
import json
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
import zlib

TIMEOUT = 300
CONFIG = "/mnt/mtd/code/config_file"
# The key table, relative to the source folder.
KEY_TABLE = ("src", "tables", "KeyTable.h")


class Fail(Exception):
    pass


class Skip(Exception):
    pass


SKIPPED = 77  # the status ctest takes for a skipped test (SKIP_RETURN_CODE)


def check(ok, what, detail=""):
    if not ok:
        raise Fail(what + ("\n--- output ---\n" + detail if detail else ""))


class Env:
    def __init__(self, source, tool, work):
        self.source = source
        self.tool = tool
        self.work = work

    def run(self, args, stdin="", cwd=None, extra_env=None, no_core=False):
        env = dict(os.environ)
        env["TMPDIR"] = self.work
        env.pop("IMGCTL_ROOT", None)
        env.pop("IMGCTL_TIME", None)
        env.pop("IMGCTL_SENSOR_MODEL", None)
        env.pop("IMGCTL_ISP_JOURNAL", None)
        env.update(extra_env or {})
        # A program expected to crash leaves no core file behind.
        limit = (lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))) if no_core else None
        p = subprocess.run(self.tool + args, input=stdin, capture_output=True, text=True,
                           timeout=TIMEOUT, env=env, cwd=cwd or self.source, preexec_fn=limit)
        return p.returncode, p.stdout, p.stderr

    def shell(self, root, commands, *extra):
        return self.run(["shell", "--root", root, "--time", "07:30", *extra],
                        "".join(c + "\n" for c in commands))


def blocks(transcript):
    """The shell's output after each command line ("> cmd"), in order: [(cmd, text)]."""
    result = []
    for line in transcript.splitlines():
        if line.startswith("> "):
            result.append([line[2:], ""])
        elif result:
            result[-1][1] += line + "\n"
    return result


def files_below(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def expect_steps(transcript, steps):
    """Each (command, expected texts) in order: the command ran, and its output holds them."""
    got = blocks(transcript)
    check(len(got) == len(steps), "the session ran %d commands, not %d" % (len(got), len(steps)),
          transcript)
    for (cmd, text), (want_cmd, wants) in zip(got, steps):
        check(cmd == want_cmd, "command %r where %r was expected" % (cmd, want_cmd), transcript)
        for want in wants:
            check(want in text, "%r: no %r in its output" % (cmd, want), text)


# ---------------------------------------------------------------------------------------------

def case_demo(env):
    """The README's first command: the checked-in session on the example board, run to its end."""
    cmd = ["bash", os.path.join(env.source, "scripts", "demo.sh"), "--run"] + env.tool
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT,
                       env=dict(os.environ, TMPDIR=env.work), cwd=env.source)
    out = p.stdout
    check(p.returncode == 0, "the demo ended with %d: %s" % (p.returncode, p.stderr), out)
    summary = out[out.index("boot summary"):out.index("> ")] if "boot summary" in out else ""
    for want in ["device type    1 (IP camera), hardware Hi3516AV200",
                 "schemes        4 user schemes (0 to 3) and the factory set (4)",
                 "current scheme 0",
                 "switching mode off (KEY_SCHEME_MODE 0 in scheme 0)",
                 "files created  " + CONFIG + "/qxsversion.cfg",
                 CONFIG + "/sensor1_0.cfg", CONFIG + "/sensor1_3.cfg",
                 "ISP calls made ", "video module   told "]:
        check(want in summary, "the boot summary lacks %r" % want, out)
    check("ISP calls made 0" not in summary, "the boot made no ISP call", out)
    expect_steps(out, [
        ("get (34,2337)", ["KEY_BRIGHTNESS (34) = 55", "KEY_SATURATION (2337) = 55"]),
        ("set (34,60)(2337,40)", ["ok: 2 pairs applied to scheme 0", "2 ISP calls (2 sets)"]),
        ("get KEY_BRIGHTNESS", ["KEY_BRIGHTNESS (34) = 60", "no ISP call"]),
        ("flush", ["ok: scheme 0 saved", "wrote " + CONFIG + "/sensor1_0.cfg"]),
        ("set (34,75)", ["ok: 1 pair applied"]),
        ("reset-last", ["ok: scheme 0 is what " + CONFIG + "/sensor1_0.cfg holds again",
                        "1 ISP call (1 set)"]),
        ("get (34)", ["KEY_BRIGHTNESS (34) = 60"]),
        ("mode daynight", ["switching mode by day/night state"]),
        ("flush", ["wrote " + CONFIG + "/sensor1_0.cfg"]),
        ("dn night", ["the sensor reports night (1)"]),
        ("turn", ["switched: scheme 0 -> 1", "2 sets"]),
        ("get (34,2337)", ["KEY_BRIGHTNESS (34) = 55", "KEY_SATURATION (2337) = 55"]),
        ("reset-factory", ["ok: factory settings", "scheme 0 is current", "switching mode off",
                           "wrote " + CONFIG + "/sensor1_0.cfg"]),
        ("get (34,2337)", ["KEY_BRIGHTNESS (34) = 55", "KEY_SATURATION (2337) = 55"]),
        ("isp 3", ["ch=0 cmd="]),
        ("quit", ["shutting down: uinit"]),
    ])
    check("error:" not in out, "a demo command was refused", out)


def case_second_boot(env):
    """A first boot lays the board as scripts/lay-board.sh does and creates the scheme files; a
    second boot on the same root creates no file and finds the saved parameters."""
    root = os.path.join(env.work, "root")
    rc, out, _ = env.shell(root, ["set (34,61)", "flush", "quit"])
    check(rc == 0, "the first boot ended with %d" % rc, out)
    check("(new: the board" in out, "the first boot did not lay the board", out)
    first = files_below(root)
    for scheme in range(4):
        check("mnt/mtd/code/config_file/sensor1_%d.cfg" % scheme in first,
              "scheme file %d missing after the first boot" % scheme, "\n".join(sorted(first)))

    reference = os.path.join(env.work, "reference")
    subprocess.run(["bash", "-c", '. scripts/lay-board.sh && lay_board "$0"', reference],
                   check=True, cwd=env.source, timeout=TIMEOUT)
    laid = files_below(reference)
    check(laid, "lay_board laid nothing")
    for path, data in laid.items():
        check(first.get(path) == data, "the tool did not lay %s as lay_board does" % path)

    rc, out, _ = env.shell(root, ["get (34)", "quit"])
    check(rc == 0, "the second boot ended with %d" % rc, out)
    check("(existing: booted as it is, a second boot)" in out, "not booted as it is", out)
    check("files created  none" in out, "the second boot created a file", out)
    check("KEY_BRIGHTNESS (34) = 61" in out, "the second boot lost the saved brightness", out)
    second = files_below(root)
    check(sorted(second) == sorted(first), "the second boot changed the set of files",
          "\n".join(sorted(set(second) ^ set(first))))
    for scheme in range(4):
        path = "mnt/mtd/code/config_file/sensor1_%d.cfg" % scheme
        check(second[path] == first[path], "the second boot rewrote %s" % path)


def case_schedule(env):
    """The shell's clock reaches the library: schedule switching follows "time" at each turn."""
    root = os.path.join(env.work, "root")
    rc, out, _ = env.shell(root, [
        "scheme 1", "set (8001,20)(8002,0)(8003,23)(8004,0)", "flush", "scheme 0",
        "mode schedule", "time 21:00", "turn", "time 07:30", "turn", "quit"])
    check(rc == 0, "the session ended with %d" % rc, out)
    expect_steps(out, [
        ("scheme 1", ["scheme 0 -> 1"]),
        # The minutes are 0 already: the controller skips them.
        ("set (8001,20)(8002,0)(8003,23)(8004,0)",
         ["ok: 2 pairs applied to scheme 1, 2 unchanged (skipped)"]),
        ("flush", ["ok: scheme 1 saved", "wrote " + CONFIG + "/sensor1_1.cfg"]),
        ("scheme 0", ["scheme 1 -> 0"]),
        ("mode schedule", ["switching mode by schedule"]),
        ("time 21:00", ["device clock 21:00 (pinned)"]),
        ("turn", ["switched: scheme 0 -> 1"]),
        ("time 07:30", ["device clock 07:30 (pinned)"]),
        ("turn", ["switched: scheme 1 -> 0"]),
        ("quit", ["shutting down: uinit"]),
    ])


def case_files(env):
    """decode, diff and keys on files the library wrote: the JSON gives the bytes back."""
    root = os.path.join(env.work, "root")
    rc, out, _ = env.shell(root, ["set (34,60)(2337,-1)", "flush", "quit"])
    check(rc == 0, "the boot ended with %d" % rc, out)
    scheme0 = os.path.join(root, CONFIG[1:], "sensor1_0.cfg")
    scheme1 = os.path.join(root, CONFIG[1:], "sensor1_1.cfg")
    version = os.path.join(root, CONFIG[1:], "qxsversion.cfg")

    rc, out, err = env.run(["decode", "--json", scheme0])
    check(rc == 0, "decode --json ended with %d: %s" % (rc, err))
    doc = json.loads(out)
    check(doc["kind"] == "scheme", "not decoded as a scheme", out)
    data = b"".join(struct.pack("<Ii", r["key"], r["value"]) for r in doc["records"])
    with open(scheme0, "rb") as f:
        check(data == f.read(), "the decoded records do not give the file's bytes back", out)
    by_key = {r["key"]: r for r in doc["records"]}
    check(by_key[34] == {"name": "KEY_BRIGHTNESS", "key": 34, "value": 60}, "brightness", out)
    check(by_key[2337]["value"] == -1, "a value of -1 is not decoded as -1", out)
    check(doc["records"][0]["key"] == 8000, "the scheme keys do not lead", out)

    rc, out, _ = env.run(["decode", scheme0])
    lines = out.splitlines()
    check(rc == 0 and len(lines) == len(doc["records"]), "decode: one line per record", out)
    check("KEY_BRIGHTNESS 34 60" in lines, "decode text lacks the brightness record", out)

    rc, out, _ = env.run(["decode", "--json", version])
    check(rc == 0 and json.loads(out) == {"kind": "version", "version": 8, "warnings": []},
          "version --json", out)
    with open(version, "rb") as f:
        check(struct.pack("<I", json.loads(out)["version"]) == f.read(), "version bytes")
    rc, out, _ = env.run(["decode", version])
    check(rc == 0 and out == "8\n", "decode of the version file prints its number", out)

    rc, out, _ = env.run(["diff", "--json", scheme0, scheme1])
    check(rc == 1, "diff --json of differing files ended with %d, not 1" % rc, out)
    check(json.loads(out)["differences"] == [
        {"name": "KEY_BRIGHTNESS", "key": 34, "a": 60, "b": 55},
        {"name": "KEY_SATURATION", "key": 2337, "a": -1, "b": 55}], "diff --json", out)
    rc, out, _ = env.run(["diff", scheme0, scheme1])
    check(rc == 1 and out.splitlines() == ["KEY_BRIGHTNESS 34: 60 -> 55",
                                           "KEY_SATURATION 2337: -1 -> 55"], "diff text", out)
    rc, out, _ = env.run(["diff", scheme1, os.path.join(root, CONFIG[1:], "sensor1_2.cfg")])
    check(rc == 0 and out == "no differences\n", "two untouched schemes differ", out)

    table_rows = key_table_rows(env)
    rc, out, _ = env.run(["keys", "--json"])
    rows = json.loads(out)
    check(rc == 0 and len(rows) == table_rows,
          "keys --json gives %d rows, the table %d" % (len(rows), table_rows), out)
    check(len({r["key"] for r in rows}) == table_rows, "a key occurs twice in keys --json")
    named = {r["name"]: r for r in rows}
    for row in [{"name": "KEY_BRIGHTNESS", "key": 34, "cmd": 34, "handler": "doIaCmd"},
                {"name": "KEY_IRIS_SIZE", "key": 83, "cmd": 85, "handler": "doIaCmd"},
                {"name": "KEY_WDR_MODE", "key": 2368, "cmd": 2368, "handler": "doHwdr"},
                {"name": "KEY_IR_MODE_INTELL", "key": 168, "cmd": None, "handler": None}]:
        check(named.get(row["name"]) == row, "keys --json row %s" % row["name"], out)
    rc, out, _ = env.run(["keys"])
    check(rc == 0 and len(out.splitlines()) == 1 + table_rows,
          "keys: a header and %d rows" % table_rows, out)


def case_refusals(env):
    """Inputs that are refused: one line that says why, status 1; the shell goes on."""
    root = os.path.join(env.work, "root")
    rc, out, _ = env.shell(root, ["quit"])
    check(rc == 0, "the boot ended with %d" % rc, out)
    with open(os.path.join(root, CONFIG[1:], "sensor1_0.cfg"), "rb") as f:
        scheme = f.read()
    truncated = os.path.join(env.work, "truncated.cfg")
    with open(truncated, "wb") as f:
        f.write(scheme[:len(scheme) - 3])
    empty = os.path.join(env.work, "empty.cfg")
    open(empty, "wb").close()
    short_version = os.path.join(env.work, "qxsversion.cfg")
    with open(short_version, "wb") as f:
        f.write(b"\x08\x00")
    for args, status, reason in [
            (["decode", truncated], 1, "not a whole number of 8-byte records"),
            (["decode", "--json", env.work], 1, "is a directory"),
            (["decode", empty], 1, "empty file"),
            (["decode", short_version], 1, "2 bytes: a version file holds 4"),
            (["decode", os.path.join(env.work, "missing.cfg")], 1, "cannot open it"),
            # diff's trouble is 2, as diff(1) has it.
            (["diff", truncated, empty], 2, "not a whole number of 8-byte records"),
            (["diff", os.path.join(root, CONFIG[1:], "qxsversion.cfg"), truncated], 2,
             "not a whole number")]:
        rc, out, err = env.run(args)
        check(rc == status, "%s: status %d, not %d" % (args, rc, status), out + err)
        check(out == "" and len(err.splitlines()) == 1 and reason in err,
              "%s: not one line saying %r" % (args, reason), out + err)

    rc, out, _ = env.shell(root, ["bogus 1 2", "get (34", "set KEY_NO_SUCH 1", "get (34)", "quit"])
    check(rc == 1, "a shell with refused commands ended with %d, not 1" % rc, out)
    expect_steps(out, [
        ("bogus 1 2", ['error: unknown command "bogus"']),
        ("get (34", ["error: the id list (34 was refused"]),
        ("set KEY_NO_SUCH 1", ['error: "KEY_NO_SUCH" is no key']),
        ("get (34)", ["KEY_BRIGHTNESS (34) = 55"]),
        ("quit", ["shutting down: uinit"]),
    ])
    for cmd, text in blocks(out)[:3]:
        check(len([l for l in text.splitlines() if "error:" in l]) == 1,
              "%r: not one error line" % cmd, text)


def case_usage(env):
    """--help for the program and each subcommand; usage errors end with 2."""
    rc, out, _ = env.run(["--help"])
    check(rc == 0, "--help ended with %d" % rc, out)
    for sub in ["shell", "decode", "diff", "keys", "style", "page", "check-isp", "serve"]:
        check("\n  " + sub + " " in out, "--help does not list %s" % sub, out)
        rc, sub_out, _ = env.run([sub, "--help"])
        check(rc == 0 and "Usage:" in sub_out, "%s --help ended with %d" % (sub, rc), sub_out)
    for args in [[], ["bogus"], ["decode"], ["diff", "a"], ["keys", "extra"],
                 ["shell", "--time", "25:00"], ["shell", "--channel", "0"], ["decode", "--xml", "f"],
                 ["check-isp", "--channel", "0"], ["check-isp", "--channel", "17"],
                 ["check-isp", "--lib"], ["check-isp", "extra"],
                 ["page", "--board", os.path.join(env.work, "missing")], ["page", "-o"],
                 ["serve", "--listen", "1.2.3:80"], ["serve", "--listen", "camera.example:80"],
                 ["serve", "--listen", "127.0.0.1:65536"], ["serve", "--listen", "::1:80"],
                 ["serve", "--channel", "0"]]:
        rc, out, err = env.run(args)
        check(rc == 2, "%s: status %d, not 2" % (args, rc), out + err)


def project_version(env):
    with open(os.path.join(env.source, "CMakeLists.txt")) as f:
        m = re.search(r"^project\(imgctl VERSION ([0-9.]+)", f.read(), re.M)
    check(m is not None, "CMakeLists.txt names no project version")
    return m.group(1)


def case_version(env):
    """--version of the program and of each subcommand: the project's version, status 0."""
    expected = "imgctl %s\n" % project_version(env)
    for args in [["--version"]] + [[sub, "--version"] for sub in
                                    ["shell", "decode", "diff", "keys", "style", "page",
                                     "check-isp"]]:
        rc, out, err = env.run(args)
        check(rc == 0 and out == expected, "%s: status %d, %r (not %r)" % (args, rc, out, expected),
              out + err)


def case_installed_board(env):
    """The default board is found from the program's own folder (../share/imgctl/board), as
    installed: a copy of the program without that folder has no board (no path of the build
    machine is compiled in); with a board there, it uses that one; the build tree's program finds
    examples/board."""
    prefix = os.path.join(env.work, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    tool = os.path.join(prefix, "bin", "imgctl")
    shutil.copy2(env.tool[-1], tool)
    # The build tree's program finds its libraries relative to its own folder ($ORIGIN/../src,
    # $ORIGIN/../platform): the copy gets the same neighbours, and nothing else of the tree.
    built = os.path.dirname(os.path.dirname(os.path.realpath(env.tool[-1])))
    for folder in ("src", "platform"):
        os.symlink(os.path.join(built, folder), os.path.join(prefix, folder))
    installed = Env(env.source, env.tool[:-1] + [tool], env.work)
    rc, out, err = installed.run(["style"])
    check(rc == 1 and "no board" in err, "a copy without share/imgctl/board: status %d" % rc,
          out + err)

    board = copy_board(env, "board", [("Style.xml", '<tab key="scheme" name="Schemes">',
                                       '<tab key="scheme" name="Schemes of the installed board">')])
    os.makedirs(os.path.join(prefix, "share", "imgctl"))
    os.rename(board, os.path.join(prefix, "share", "imgctl", "board"))
    rc, out, err = installed.run(["style"])
    check(rc == 0, "style with the installed board ended with %d: %s" % (rc, err), out)
    tabs = {t.get("key"): t.get("name") for t in ET.fromstring(out.encode()).iter("tab")}
    check(tabs.get("scheme") == "Schemes of the installed board",
          "the installed board's style was not used", out)

    rc, out, err = env.run(["style"])
    rc_source, out_source, _ = env.run(["style", "--board",
                                        os.path.join(env.source, "examples", "board")])
    check(rc == 0 and rc_source == 0 and out == out_source,
          "the build tree's program did not default to examples/board (%d): %s" % (rc, err), out)


def refused_once(cmd, text):
    """A refusal: one "error:" line, no "ok", and no line for the ISP calls it did not make."""
    check(len([l for l in text.splitlines() if "error:" in l]) == 1,
          "%r: not one error line" % cmd, text)
    check("ok:" not in text and "-> no ISP call" not in text,
          "%r: said ok or told the calls it did not make" % cmd, text)
    check("  -> " not in text, "%r: a refused command made the library act" % cmd, text)


def case_honest_set(env):
    """set says ok only for what the controller applied, with the count it applied; texts it
    would read with invented keys or values, or drop pairs of, are refused before they reach it;
    a value outside its range is sent with one warning naming the range; a refusal makes a piped
    session end with 1."""
    root = os.path.join(env.work, "root")
    many = "".join("(34,%d)" % (i % 90) for i in range(2000))
    refused = [
        ("set 99999 1", "99999 is no key of the key table"),
        ("set ()", "pair 1: the key is no 32-bit number"),
        ("set (a,b)", "pair 1: the key is no 32-bit number"),
        ("set (34)", "pair 1: no value after the key"),
        ("set (34,60", 'pair 1: ")" expected after the value'),
        ("set ()))(34,5)", "pair 1: the key is no 32-bit number"),
        ("set (34,60)x", 'pair 2: "(" expected'),
        ("set (34,99999999999)", "pair 1: the value is no 32-bit number"),
        ("set " + many, "2000 pairs, a scheme holds"),
    ]
    applied = [
        ("set (34,60)(34,60)(2337,55)", ["ok: 1 pair applied to scheme 0, 2 unchanged"]),
        ("set (34,61) (2337,40)", ["ok: 2 pairs applied to scheme 0"]),
        ("set (34,61)", ["ok: 0 pairs applied to scheme 0, 1 unchanged"]),
    ]
    ranged = [
        ("set KEY_SATURATION 300", "KEY_SATURATION (2337) = 300 is outside the style's range 0..100",
         "ok: KEY_SATURATION (2337) = 300 in scheme 0"),
        ("set brightness -5", "KEY_BRIGHTNESS (34) = -5 is outside the style's range 0..100",
         "ok: KEY_BRIGHTNESS (34) = -5 in scheme 0"),
        ("set KEY_MAX_SHUTTER 1000", "KEY_MAX_SHUTTER (49) = 1000 is not among the values the "
         "sensor allows (1 2 4 8 16 18 33)", "ok: KEY_MAX_SHUTTER (49) = 1000 in scheme 0"),
        ("set (49,18)", None, "ok: 1 pair applied"),
    ]
    commands = ([c for c, _ in refused] + ["isp 1"] + [c for c, _ in applied] +
                [c for c, _, _ in ranged] + ["get (34,2337,49)", "quit"])
    rc, out, _ = env.shell(root, commands)
    check(rc == 1, "a piped session with refused commands ended with %d, not 1" % rc, out)
    got = blocks(out)
    check(len(got) == len(commands), "the session ran %d commands" % len(got), out)
    for (cmd, text), (_, why) in zip(got, refused):
        refused_once(cmd[:40], text)
        check("refused, nothing sent: " + why in text, "%r: no %r" % (cmd[:40], why), text)
    # Nothing reached the ISP for the refused texts: its last call is still one of the boot.
    isp_text = got[len(refused)][1]
    check("cmd=34 " not in isp_text and "cmd=99999" not in isp_text and "cmd=0 " not in isp_text,
          "a refused text reached the ISP", isp_text)
    at = len(refused) + 1
    for (cmd, text), (_, wants) in zip(got[at:], applied):
        for want in wants:
            check(want in text, "%r: no %r" % (cmd, want), text)
        check("error:" not in text and "warning:" not in text, "%r: refused or warned" % cmd, text)
    at += len(applied)
    for (cmd, text), (_, warning, ok) in zip(got[at:], ranged):
        warnings = [l for l in text.splitlines() if "warning:" in l]
        if warning is None:
            check(not warnings, "%r: warned of an allowed value" % cmd, text)
        else:
            check(len(warnings) == 1 and warning in warnings[0],
                  "%r: not one warning naming the range" % cmd, text)
        check(ok in text and "error:" not in text, "%r: not sent" % cmd, text)
    final = got[at + len(ranged)][1]
    for want in ["KEY_BRIGHTNESS (34) = -5", "KEY_SATURATION (2337) = 300",
                 "KEY_MAX_SHUTTER (49) = 18"]:
        check(want in final, "the values sent are not held: no %r" % want, final)

    # Every command carried out: status 0.
    rc, out, _ = env.shell(root, ["set (34,50)", "quit"])
    check(rc == 0 and "ok: 1 pair applied" in out, "a clean session ended with %d" % rc, out)


def case_shell_lines(env):
    """Lines as people and scripts give them: blank lines of any white space, an unknown command
    named in one bounded line, an existing root that cannot boot, progress on turn, the usage."""
    root = os.path.join(env.work, "root")
    huge = "x" * 1000000
    rc, out, err = env.shell(root, ["\v", "\f", " \v\f\t", "get\v(34)", huge, "turn", "quit"])
    check(rc == 1, "the session ended with %d, not 1 (one unknown command)" % rc, out + err)
    check(len(out) < 20000, "a 1 MB unknown command gave %d bytes of output" % len(out), out[:2000])
    got = blocks(out)
    # (The transcript's "> get\v(34)" is two lines to Python's splitlines.)
    check([c[:5] for c, _ in got] == ["get", "x" * 5, "turn", "quit"],
          "not the commands given: %r" % [c[:10] for c, _ in got], out[:2000])
    check("KEY_BRIGHTNESS (34) = 55" in got[0][1], "get split at a vertical tab failed", out)
    unknown = got[1][1]
    check(len(unknown.splitlines()) == 1 and 'error: unknown command "xxx' in unknown and
          "(1000000 bytes)" in unknown and len(unknown) < 400,
          "the unknown command is not one bounded line", unknown[:1000])
    turn = got[2][1].splitlines()
    check(len(turn) >= 2 and turn[0] == "  one scheduler turn..." and "switch" in turn[1],
          "turn said nothing before it ran", got[2][1])

    # A temporary root is removed at the end, also after a line of blanks alone.
    rc, out, _ = env.run(["shell"], "\v\n\f\nquit\n")
    check(rc == 0, "a session of blank lines ended with %d" % rc, out)
    left = [n for n in os.listdir(env.work) if n != "root"]
    check(not left, "the temporary root was left behind: %s" % left)

    empty = os.path.join(env.work, "empty")
    os.mkdir(empty)
    rc, out, err = env.run(["shell", "--root", empty], "quit\n")
    check(rc == 1 and "a path that does not exist gets the board laid into it" in out,
          "an empty existing root: status %d, no word of a new path" % rc, out + err)

    rc, out, err = env.run([])
    check(rc == 2 and "Usage: imgctl " in out + err, "imgctl alone gave no usage naming it",
          out + err)
    rc, out, _ = env.run(["shell", "--help"])
    check(rc == 0 and "Exit status: 0 every command was carried out; 1 " in out and
          "2 a usage error" in out, "shell --help documents no exit status", out)


def pty_session(env, keys, state):
    """The shell at a terminal (a pseudo-terminal). Each (key, want): once the output holds want
    and the shell waits at its prompt again, the key is typed. Returns the exit status and the
    whole output; a shell that does not end in time is killed."""
    import pty
    import select
    import signal
    import time
    env_vars = dict(os.environ, TMPDIR=env.work, XDG_STATE_HOME=state, TERM="xterm")
    for name in ["IMGCTL_ROOT", "IMGCTL_TIME", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL"]:
        env_vars.pop(name, None)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(env.source)
        os.execvpe(env.tool[0], env.tool + ["shell", "--time", "07:30"], env_vars)
    out = b""
    deadline = time.monotonic() + 60

    def read_some():
        nonlocal out
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return False
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the shell ended
            chunk = b""
        out += chunk
        return bool(chunk)

    try:
        for key, want in keys:
            while want not in out or not out.endswith(b"imgctl> "):
                check(read_some(), "no %r at the terminal" % want, out.decode(errors="replace"))
            os.write(fd, key)
        # The editor prints its prompt a moment before it reads the terminal raw: a Ctrl-D that
        # comes in between is taken by the terminal's line discipline and lost. It is typed
        # again until the session ends.
        while key == b"\x04" and b"shutting down" not in out and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1.0)
            if ready:
                read_some()
            else:
                os.write(fd, key)
        while read_some():
            pass
    finally:
        ended, status = os.waitpid(pid, os.WNOHANG)
        for _ in range(50):  # an ending shell is given 5 seconds
            if ended != 0:
                break
            time.sleep(0.1)
            ended, status = os.waitpid(pid, os.WNOHANG)
        if ended == 0:
            os.kill(pid, signal.SIGKILL)
            out += b"\n(killed: it did not end)"
            _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), out.decode(errors="replace")


def case_shell_tty(env):
    """At a terminal: Tab completes commands and key names, the history is kept between
    sessions in the user's state folder, Ctrl-D ends the prompt's line and the session."""
    state = os.path.join(env.work, "state")
    rc, out = pty_session(env, [(b"sta\t\n", b"Type"), (b"get KEY_BRIGHTN\t\n", b"day/night"),
                                (b"\x04", b"(34) = 55")], state)
    check(rc == 0, "the terminal session ended with %d" % rc, out)
    check("current scheme 0 of 4 user schemes" in out, "Tab did not complete \"status\"", out)
    check("KEY_BRIGHTNESS (34) = 55" in out, "Tab did not complete the key name", out)
    lines = out.replace("\r", "").split("\n")
    check("shutting down: uinit" in lines, "Ctrl-D left \"shutting down\" on the prompt's line",
          out[-300:])
    history = os.path.join(state, "imgctl", "history")
    check(os.path.isfile(history), "no history file in the state folder")
    with open(history, errors="replace") as f:
        kept = f.read().replace("\\040", " ")  # libedit's file writes blanks as \040
    check("get KEY_BRIGHTNESS" in kept, "the history lacks the command given", kept)

    # A second session finds the last command with the up arrow.
    rc, out = pty_session(env, [(b"\x1b[A\n", b"Type"), (b"quit\n", b"(34) = 55")], state)
    check(rc == 0 and "KEY_BRIGHTNESS (34) = 55" in out,
          "the history of the last session was not there (status %d)" % rc, out)


def case_style(env):
    """The page text of the example board: the rules and the sensor's ranges have changed it."""
    rc, out, err = env.run(["style", "--board", os.path.join(env.source, "examples", "board")])
    check(rc == 0, "style ended with %d: %s" % (rc, err), out)
    page = ET.fromstring(out.encode())
    tabs = [t.get("key") for t in page.iter("tab")]
    check("lens" in tabs, "the lens tab went, though the module has a lens", out)
    for gone in ["panorama", "thermal", "debug"]:
        check(gone not in tabs, "the %s tab stayed" % gone, out)
    items = {int(i.get("id")): i for i in page.iter("item")}
    keys = key_numbers(env)
    check(items[keys["KEY_BRIGHTNESS"]].get("value") == "55",
          "the IMX385 image tab did not replace the base one")
    shutters = [int(c.get("index")) for c in items[keys["KEY_MAX_SHUTTER"]].iter("comboitem")]
    check(shutters == [1, 2, 4, 8, 16, 18, 33], "maximum shutter values %s" % shutters, out)
    with open(os.path.join(env.source, "examples", "board", "Style.xml")) as f:
        base = ET.fromstring(f.read().encode())
    check(len(list(base.iter("item"))) == 160, "the base style has not 160 items")
    check(len(items) < 160, "the page has all the base style's items", out)


def bounded(env, args, stdin="", seconds=10):
    """Runs the tool as Env.run does, but a run that takes longer than the bound fails the case
    (a hostile file must be refused, not waited on)."""
    env_vars = dict(os.environ, TMPDIR=env.work)
    for name in ["IMGCTL_ROOT", "IMGCTL_TIME", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL"]:
        env_vars.pop(name, None)
    try:
        p = subprocess.run(env.tool + args, input=stdin, capture_output=True, text=True,
                           timeout=seconds, env=env_vars, cwd=env.source)
    except subprocess.TimeoutExpired as e:
        raise Fail("%s did not end within %d s" % (args, seconds))
    return p.returncode, p.stdout, p.stderr


def temp_roots(env):
    return sorted(n for n in os.listdir(env.work) if n.startswith("imgctl-root."))


def case_hostile_boards(env):
    """Board files that are links, FIFOs, huge or someone else's are refused by name, at once,
    by every subcommand that lays a board, and no temporary root stays behind."""
    outside = os.path.join(env.work, "outside.ini")
    with open(os.path.join(env.source, "examples", "board", "machineinfo.ini")) as f:
        open(outside, "w").write(f.read())

    def link(target):
        return lambda path: os.symlink(target, path)

    def huge(path):
        with open(path, "wb") as f:
            f.truncate(64 * 1024 * 1024)  # sparse: costs no disk

    def other_owner(path):
        nobody = 65534
        os.chown(path, nobody, nobody)

    reference = os.path.join(env.work, "reference")
    subprocess.run(["bash", "-c", '. scripts/lay-board.sh && lay_board "$0"', reference],
                   check=True, cwd=env.source, timeout=TIMEOUT)
    whole = files_below(reference)
    cases = [("zero", "sync_fov.ini", link("/dev/zero"), "symbolic link"),
             ("fifo", "Style.xml", os.mkfifo, "not a regular file"),
             ("model_fifo", "sensor.model", os.mkfifo, "not a regular file"),
             ("huge", "Style.xml", huge, "too large"),
             ("outside", "machineinfo.ini", link(outside), "symbolic link"),
             ("owner", "StyleDiversity.xml", other_owner, "owned by")]
    for name, file, make, reason in cases:
        if name == "owner" and os.geteuid() != 0:
            print("skipped the other-owner case: it needs root to give a file away")
            continue
        board = copy_board(env, "board_" + name)
        path = os.path.join(board, file)
        os.unlink(path)
        if make is huge or make is other_owner:
            shutil.copy(os.path.join(env.source, "examples", "board", file), path)
        make(path)
        for args in [["style", "--board", board], ["page", "--board", board],
                     ["shell", "--board", board]]:
            rc, out, err = bounded(env, args, "quit\n")
            said = out + err
            check(rc == 1, "%s (%s): status %d, not 1" % (args, name, rc), said)
            check(path in said and reason in said,
                  "%s (%s): the refusal does not name %s and say %r" % (args, name, path, reason),
                  said)
            check(not temp_roots(env), "%s (%s) left %s" % (args, name, temp_roots(env)), said)
        # A new --root is either laid whole or not there: a refused file leaves no half-laid
        # root, which the next run would boot as an existing one, and nothing beside it. The
        # sensor model is read after the board is laid: that root is whole.
        root = os.path.join(env.work, "root_" + name)
        for args in [["shell", "--board", board, "--root", root],
                     ["serve", "--board", board, "--root", root, "--listen", "127.0.0.1:0"]]:
            before = set(os.listdir(env.work))
            rc, out, err = bounded(env, args, "quit\n")
            said = out + err
            check(rc == 1 and path in said and reason in said,
                  "%s (%s): status %d, or the refusal does not name %s" % (args, name, rc, path),
                  said)
            left = set(os.listdir(env.work)) - before
            if file == "sensor.model":
                check(left <= {os.path.basename(root)}, "%s (%s) left %s" % (args, name, left))
                laid = files_below(root)
                check(laid == whole, "%s (%s): the root is not the board laid whole" %
                      (args, name), "\n".join(sorted(set(laid) ^ set(whole))))
                shutil.rmtree(root)
            else:
                check(not left, "%s (%s) left %s" % (args, name, sorted(left)), said)
        if file != "sensor.model":
            rc, out, _ = env.shell(root, ["quit"])
            check(rc == 0 and "(new: the board" in out,
                  "%s: the run after the refusal did not lay the board anew" % name, out)


def case_signal_cleanup(env):
    """A shell ended by a signal removes its temporary root and dies of that signal."""
    import signal
    env_vars = dict(os.environ, TMPDIR=env.work)
    env_vars.pop("IMGCTL_ROOT", None)
    for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
        # A job started in the background has SIGINT ignored, which the tool respects: the
        # shell under test gets the signals' default dispositions.
        p = subprocess.Popen(env.tool + ["shell", "--time", "07:30"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=env_vars, cwd=env.source,
                             preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                                 (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)])
        try:
            seen = ""
            for line in p.stdout:
                seen += line
                if 'Type "help"' in line:
                    break
            roots = temp_roots(env)
            check(len(roots) == 1, "the shell made no temporary root: %s" % roots, seen)
            p.send_signal(sig)
            try:
                rc = p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Fail("the shell did not end within 10 s of %s" % sig.name)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdin.close()
            p.stdout.close()
            p.stderr.close()
        check(rc == -sig, "%s: the shell ended with %d" % (sig.name, rc), seen)
        check(not temp_roots(env), "%s left %s" % (sig.name, temp_roots(env)), seen)


def case_strict_decode(env):
    """decode says what it decoded and flags what it cannot vouch for; a version file is one by
    its name or by --version-file; diff ends as diff(1) does: 0 same, 1 different, 2 trouble."""
    root = os.path.join(env.work, "root")
    rc, out, _ = env.shell(root, ["quit"])
    check(rc == 0, "the boot ended with %d" % rc, out)
    scheme = os.path.join(root, CONFIG[1:], "sensor1_0.cfg")
    with open(scheme, "rb") as f:
        data = f.read()
    records = len(data) // 8

    def write(name, content):
        path = os.path.join(env.work, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    noise = write("noise.cfg", struct.pack("<IiIi", 0xdeadbeef, 7, 0x7fff0001, -1))
    doubled = write("doubled.cfg", data + data)
    four = write("four.cfg", struct.pack("<I", 8))
    long_version = write("qxsversion.cfg", struct.pack("<II", 8, 9))

    # (args, status, what stderr says)
    for args, status, says in [
            (["decode", scheme], 0, "a scheme file of %d records" % records),
            (["decode", "--strict", scheme], 0, "a scheme file of %d records" % records),
            (["decode", noise], 0, "2 of 2 records name no key of the key table"),
            (["decode", "--strict", noise], 1, "2 of 2 records name no key of the key table"),
            (["decode", "--strict", "--json", noise], 1, "name no key"),
            (["decode", doubled], 0, "%d keys occur more than once" % records),
            (["decode", "--strict", doubled], 1, "%d keys occur more than once" % records),
            (["decode", four], 1, "give --version-file"),
            (["decode", "--version-file", four], 0, "a version file"),
            (["decode", "--version-file", scheme], 1, "give --version-file only for a version"),
            (["decode", "--strict", long_version], 1, "the library reads the first 4"),
    ]:
        rc, out, err = bounded(env, args)
        check(rc == status, "%s: status %d, not %d" % (args, rc, status), out + err)
        check(says in err, "%s: standard error does not say %r" % (args, says), out + err)
    rc, out, _ = bounded(env, ["decode", "--version-file", four])
    check(out == "8\n", "decode --version-file prints the number", out)
    rc, out, _ = bounded(env, ["decode", "--json", "--strict", noise])
    doc = json.loads(out)
    check([r["name"] for r in doc["records"]] == [None, None], "noise records get no name", out)
    check(any("name no key" in w for w in doc["warnings"]), "the JSON lacks the warning", out)

    other = write("other.cfg", data[:8] + struct.pack("<i", 99) + data[12:])
    for args, status in [(["diff", scheme, scheme], 0), (["diff", scheme, other], 1),
                         (["diff", "--json", scheme, other], 1),
                         (["diff", scheme, os.path.join(env.work, "missing.cfg")], 2),
                         (["diff", scheme, four], 2),
                         (["diff", scheme, long_version], 2)]:
        rc, out, err = bounded(env, args)
        check(rc == status, "%s: status %d, not %d" % (args, rc, status), out + err)


def case_lens(env):
    """The simulated lens moves with zoom steps and stops at its ends; out-of-range positions
    and day/night states the sensor never reports are refused."""
    root = os.path.join(env.work, "root")
    rc, out, _ = env.shell(root, [
        "zoom", "zoom in", "zoom in", "zoom out", "zoom out", "zoom out", "zoom 31000",
        "zoom in", "zoom in", "zoom -5", "zoom 999999999", "zoom",
        "dn 7", "dn -1", "dn 1", "dn 0", "quit"])
    check(rc == 1, "a session with refused commands ended with %d, not 1" % rc, out)
    expect_steps(out, [
        ("zoom", ["zoom position 16384, ratio 1.000x"]),
        ("zoom in", ["zoom position 17324"]),
        ("zoom in", ["zoom position 18264"]),
        ("zoom out", ["zoom position 17324"]),
        ("zoom out", ["zoom position 16384"]),
        ("zoom out", ["zoom position 16384"]),
        ("zoom 31000", ["zoom position 31000"]),
        ("zoom in", ["zoom position 31424, ratio 16.000x"]),
        ("zoom in", ["zoom position 31424"]),
        ("zoom -5", ["error: zoom position -5 is outside the lens's range 16384 to 31424"]),
        ("zoom 999999999",
         ["error: zoom position 999999999 is outside the lens's range 16384 to 31424"]),
        ("zoom", ["zoom position 31424"]),
        ("dn 7", ["error: the sensor reports 0 (day) or 1 (night), not 7"]),
        ("dn -1", ["error: the sensor reports 0 (day) or 1 (night), not -1"]),
        ("dn 1", ["the sensor reports night (1)"]),
        ("dn 0", ["the sensor reports day (0)"]),
        ("quit", ["shutting down: uinit"]),
    ])
    for cmd, text in blocks(out):
        if cmd in ["zoom -5", "zoom 999999999", "dn 7", "dn -1"]:
            check("ISP call" not in text or "no ISP call" in text,
                  "%r reached the ISP" % cmd, text)


def case_style_unparsed(env):
    """A board whose style documents do not parse: style and page refuse it with one line
    naming the file, status 1, and leave no temporary root."""
    for file, broken in [("Style.xml", "<Style><tab key=\"image\">"),
                         ("StyleDiversity.xml", "<Diversity><rule")]:
        board = copy_board(env, "unparsed-" + file)
        with open(os.path.join(board, file), "w") as f:
            f.write(broken)
        for args in (["style"], ["page"]):
            what = "%s on a board whose %s does not parse: " % (args[0], file)
            rc, out, err = env.run(args + ["--board", board])
            check(rc == 1 and out == "", what + "status %d" % rc, out + err)
            lines = err.splitlines()
            check(len(lines) == 1 and lines[0].startswith("imgctl %s: " % args[0]) and
                  os.path.join(board, file) in lines[0] and "does not parse" in lines[0],
                  what + "not one line naming the file", err)
            check(not [n for n in os.listdir(env.work) if n.startswith("imgctl")],
                  what + "a temporary root was left", str(os.listdir(env.work)))


# ---------------------------------------------------------------------------------------------
# imgctl check-isp

CHECK_LINE = re.compile(r"^(PASS|FAIL|WARN) ([^:]+): (.+)$")
TOTALS = re.compile(r"^(\d+) checks, (\d+) passed, (\d+) failed, (\d+) warnings$")
# The uses of the key table (its use column) whose keys reach the ISP with their row's command.
ISP_USES = {"Setting", "DayNight", "Action"}
IA_CMD_OPT_GET = 1  # the get option of ia_ioctrl_v2
DN_RECORDS = {145, 146, 154, 149, 150, 151, 152}


def fake_isps():
    found = {}
    for entry in os.environ.get("IMGCTL_TEST_FAKE_ISPS", "").split(","):
        if "=" in entry:
            name, path = entry.split("=", 1)
            found[name] = path
    check(found, "IMGCTL_TEST_FAKE_ISPS names no fake ISP library")
    return found


def check_isp_text(env, args, extra_env=None):
    """Runs check-isp in text form: (status, {name: (result, reason)}, totals, output)."""
    rc, out, err = env.run(["check-isp"] + args, extra_env=extra_env)
    lines = out.splitlines()
    check(lines and lines[0].startswith("imgctl check-isp: ia_ioctrl_v2 of "),
          "no header line", out + err)
    results = {}
    for line in lines[1:-1]:
        if line.startswith("the simulated ISP with the sensor model "):
            continue
        m = CHECK_LINE.match(line)
        check(m is not None, "not a check line: %r" % line, out)
        check(m.group(2) not in results, "the check %r is reported twice" % m.group(2), out)
        results[m.group(2)] = (m.group(1), m.group(3))
    m = TOTALS.match(lines[-1]) if lines else None
    check(m is not None, "the last line is not the totals", out + err)
    totals = tuple(int(g) for g in m.groups())
    counts = [len(results)] + [sum(1 for r, _ in results.values() if r == kind)
                               for kind in ("PASS", "FAIL", "WARN")]
    check(list(totals) == counts, "the totals %s do not count the lines %s" % (totals, counts), out)
    return rc, results, totals, out + err


def journal_lines(path):
    calls = []
    with open(path) as f:
        for line in f:
            fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
            calls.append(fields)
    return calls


def case_check_isp_sim(env):
    """The simulated ISP imgctl is linked with passes every check, one line per check and per
    ISP command of the key table; the ISP is left as it was found, on the channel asked for."""
    journal = os.path.join(env.work, "journal.txt")
    rc, results, totals, out = check_isp_text(env, ["--channel", "3"],
                                              {"IMGCTL_ISP_JOURNAL": journal})
    check(rc == 0, "check-isp on the simulator ended with %d" % rc, out)
    check("libimgctl_isp_sim" in out.splitlines()[0], "not the simulator's ia_ioctrl_v2", out)
    check("sensor model " in out and "examples/board/sensor.model" in out,
          "the example board's sensor model was not loaded", out)
    check(totals[2] == 0 and totals[3] == 0, "the simulator has failures or warnings", out)
    for name in ["dynamic-list", "exec-status", "version-text", "sensor-check", "concurrency",
                 "failing-calls", "guard-zones"]:
        check(name in results, "no check %s" % name, out)
    check("cmd_cnt 4: KEY_MAX_SHUTTER (49), KEY_FIX_SHUTTER (50), KEY_IRIS_POSITION (82), "
          "KEY_AUTO_FOCUS_NEAR_LIMIT (1537)" in results["dynamic-list"][1], "the list", out)
    check("kind 0, default 8, 7 allowed values: 1 2 4 8 16 18 33"
          in results["range KEY_MAX_SHUTTER (49)"][1], "the range of 49", out)
    check('"EXAMPLE-IMX385-2.4.1"' in results["version-text"][1], "the version text", out)
    for key in (49, 50, 82, 1537):
        check(any(n.startswith("correct ") and n.endswith("(%d)" % key) for n in results),
              "no correction check for %d" % key, out)

    # Every ISP command the key table sends has its line: a round trip for a setting, a read
    # for a user action, a record round trip for the day/night records.
    rc, keys_out, _ = env.run(["keys", "--json"])
    rows = json.loads(keys_out)
    uses = key_uses(env)
    check(set(uses) == {r["name"] for r in rows}, "the key table's uses name other keys than keys")
    commands = {}
    for row in rows:
        if uses[row["name"]] in ISP_USES:
            commands.setdefault(row["cmd"], row)
    for cmd, row in commands.items():
        kind = ("record" if cmd in DN_RECORDS else
                "read" if uses[row["name"]] == "Action" else "roundtrip")
        check(any(n.startswith(kind + " ") and n.endswith("(%d)" % cmd) for n in results),
              "no %s check for the ISP command %d (%s)" % (kind, cmd, row["name"]), out)
    check(results["roundtrip KEY_BRIGHTNESS (34)"][1].startswith("read 0; set 1, read back 1"),
          "brightness round trip", out)

    # On the channel asked for (the provoked call of channel -1 aside), and every value set
    # back to what the first read found.
    calls = journal_lines(journal)
    check(len(calls) > 500, "the journal has %d calls" % len(calls))
    channels = {c["ch"] for c in calls}
    check(channels == {"2", "-1"}, "calls on channels %s, not 2" % sorted(channels))
    first_read, last_set = {}, {}
    for c in calls:
        if c["ch"] != "2" or c["rc"] != "0":
            continue
        value = c.get("rec", c["in"] if c["opt"] == "0" else c["out"])
        if c["opt"] == "1":
            first_read.setdefault(c["cmd"], value)
        elif c["opt"] == "0":
            last_set[c["cmd"]] = value
    check(len(last_set) > 90, "only %d commands were set" % len(last_set))
    for cmd, value in last_set.items():
        check(first_read.get(cmd) == value,
              "command %s left at %s, found at %s" % (cmd, value, first_read.get(cmd)))

    # The same checks as JSON.
    rc, out, err = env.run(["check-isp", "--json"])
    check(rc == 0, "check-isp --json ended with %d: %s" % (rc, err), out)
    doc = json.loads(out)
    check(doc["totals"] == {"checks": len(doc["checks"]), "passed": len(doc["checks"]),
                            "failed": 0, "warnings": 0}, "JSON totals", out)
    check({c["name"] for c in doc["checks"]} == set(results), "JSON and text name other checks")
    check("libimgctl_isp_sim" in doc["library"] and doc["isp_channel"] == 0, "JSON library", out)


# Each fake ISP library: the checks that must fail and what their reasons say, and the checks
# that may fail besides.
FAULTS = {
    "none": ({}, set()),
    "cmd_cnt_over": ({"dynamic-list": "cmd_cnt 20 outside 0..16"}, set()),
    "cmd_cnt_short": ({"dynamic-list": "entry 4 (counted by cmd_cnt 6) is 0, not a key"}, set()),
    "range_overrun": ({"range KEY_MAX_SHUTTER (49)": "the range query of KEY_MAX_SHUTTER (49) "
                                                     "wrote 4 bytes past its 276-byte record",
                       "guard-zones": "KEY_MAX_SHUTTER (49) wrote 4 bytes past"}, set()),
    "default_outside": ({"range KEY_FIX_SHUTTER (50)": "the default 400 is not among its allowed "
                                                       "values (50 100 200)"}, set()),
    "silent_set": ({"roundtrip KEY_SATURATION (2337)": "fails a set silently: setting 1 "
                                                        "returned 0, but a read gives 0"}, set()),
    "dirty_failure": ({"failing-calls": "the failing range query of KEY_BRIGHTNESS (34) "
                                        "(result -1) changed bytes"}, set()),
    "set_overread": ({"roundtrip KEY_CONTRAST (2353)": "the set of KEY_CONTRAST (2353) read past "
                                                        "its 4-byte record",
                      "guard-zones": "set of KEY_CONTRAST (2353) read past"}, set()),
    "get_underread": ({"guard-zones": "the get of KEY_SHARPNESS (2321) read before its 4-byte "
                                      "record (record flush against the fence before it)"}, set()),
    "version_unterminated": ({"version-text": "no terminating NUL within its 50 bytes"}, set()),
}


def case_check_isp_faults(env):
    """The fake ISP passes as it is; built with one fault it fails, naming the fault."""
    libs = fake_isps()
    for fault, (must, may) in FAULTS.items():
        check(fault in libs, "no fake ISP library for %s" % fault)
        rc, out, err = env.run(["check-isp", "--json", "--lib", libs[fault]])
        what = "%s: " % fault
        check(err == "", what + "messages on standard error", err)
        doc = json.loads(out)
        failed = {c["name"]: c["reason"] for c in doc["checks"] if c["status"] == "FAIL"}
        warned = [c["name"] for c in doc["checks"] if c["status"] == "WARN"]
        check(rc == (1 if must else 0), what + "exit status %d" % rc, out)
        check(doc["library"] == os.path.realpath(libs[fault]), what + "not the library's symbol",
              out)
        check(not warned, what + "warnings %s" % warned, out)
        for name, reason in must.items():
            check(name in failed, what + "the check %s did not fail" % name, out)
            check(reason in failed[name], what + "%s does not say %r" % (name, reason), out)
        unexpected = set(failed) - set(must) - may
        check(not unexpected, what + "checks failed besides: %s" % sorted(unexpected), out)
        check(doc["totals"]["failed"] == len(failed), what + "failed total", out)

    # The text form: the line names the fault, the totals count it.
    rc, results, totals, out = check_isp_text(env, ["--lib", libs["default_outside"]])
    check(rc == 1 and totals[2] == 1 and totals[3] == 0, "default_outside in text form", out)
    check(results["range KEY_FIX_SHUTTER (50)"][0] == "FAIL", "the range line", out)
    check("FAIL range KEY_FIX_SHUTTER (50): the default 400 is not among its allowed values"
          in out, "the range line's text", out)


def case_check_isp_refusals(env):
    """Libraries that cannot be checked: one line that says why, status 1. A library that
    crashes fails, after the lines of the checks before and a line naming the call."""
    text = os.path.join(env.work, "not-a-library.so")
    with open(text, "w") as f:
        f.write("not a library\n")
    for lib, reason in [(os.path.join(env.work, "missing.so"), "cannot load"),
                        (text, "cannot load"),
                        (os.environ["IMGCTL_TEST_NO_ISP"], "provides no ia_ioctrl_v2")]:
        rc, out, err = env.run(["check-isp", "--lib", lib])
        check(rc == 1, "%s: status %d, not 1" % (lib, rc), out + err)
        check(out == "" and len(err.splitlines()) == 1 and reason in err,
              "%s: not one line saying %r" % (lib, reason), out + err)

    rc, out, err = env.run(["check-isp", "--lib", fake_isps()["crash"]], cwd=env.work,
                           no_core=True)
    check(rc == 1, "the crashing library: status %d" % rc, out + err)
    check("imgctl check-isp: the process crashed (SIGSEGV at address 0x10)" in err and
          "the get of KEY_GAMMA (2528)" in err, "the crash does not name the call", err)
    # The lines of the checks that ended before it are out, then the crash's line and the totals.
    lines = out.splitlines()
    check(lines[-3].startswith("PASS roundtrip ") and "PASS dynamic-list: " in out and
          lines[-2].startswith("FAIL crash: the process crashed (SIGSEGV)") and
          TOTALS.match(lines[-1]), "the checks before the crash are not reported", out)


def case_check_isp_survives(env):
    """The checks run in a child process: a library that crashes, aborts or hangs in a call
    becomes a FAIL line naming the call, after the lines of the checks before it; the JSON stays
    one valid document, the text ends with its totals, and the status is 1."""
    libs = fake_isps()
    gamma = "ia_ioctrl_v2(0, 2528, %d, record of 4 bytes): the get of KEY_GAMMA (2528)" % IA_CMD_OPT_GET
    for fault, says in [("crash", "crashed (SIGSEGV)"), ("abort", "crashed (SIGABRT)"),
                        ("hang", "did not answer within 1 s")]:
        what = "%s: " % fault
        rc, out, err = env.run(["check-isp", "--json", "--call-timeout", "1", "--lib",
                                libs[fault]], cwd=env.work, no_core=True)
        check(rc == 1, what + "status %d, not 1" % rc, out + err)
        try:
            doc = json.loads(out)
        except ValueError as e:
            raise Fail(what + "not one JSON document: %s" % e + "\n" + out + err)
        checks = doc["checks"]
        check(any(c["status"] == "PASS" and c["name"] == "dynamic-list" for c in checks),
              what + "the checks before it are not reported", out)
        last = checks[-1]
        check(last["status"] == "FAIL" and says in last["reason"] and gamma in last["reason"],
              what + "the last check does not name the call", out)
        check(doc["totals"]["failed"] == sum(1 for c in checks if c["status"] == "FAIL") and
              doc["totals"]["checks"] == len(checks), what + "totals", out)
    rc, results, totals, out = check_isp_text(env, ["--call-timeout", "1", "--lib", libs["hang"]])
    check(rc == 1 and totals[2] >= 1, "the hanging library in text form", out)
    check(any(r == "FAIL" and gamma in reason for r, reason in results.values()),
          "the text form does not name the call", out)


# ---------------------------------------------------------------------------------------------
# imgctl plan

PLAN_WINDOWS = ["--window", "0=08:00-12:00", "--window", "1=12:00-20:00",
                "--window", "2=22:00-06:00"]


def case_plan(env):
    """The day of the example board with three windows (one across midnight) and scheme 3's
    window covered by them: the stretches and switches as text, the windows that never apply
    said so, the same day as an SVG; the page embeds the board's own day."""
    svg = os.path.join(env.work, "day.svg")
    rc, out, err = env.run(["plan", "--date", "2026-03-29", "--mode", "schedule", "--svg", svg]
                           + PLAN_WINDOWS)
    check(rc == 0, "plan ended with %d: %s" % (rc, err), out)
    check("2026-03-29" in out.splitlines()[0], "the date is not shown", out)
    for want in ["scheme 2  22:00-06:00  never applies: it crosses midnight",
                 "scheme 3  08:00-18:00  never applies: the windows of earlier schemes take",
                 "scheme 0  08:00-12:00  applies 240 min",
                 "  00:00-08:00  scheme 0  outside every window",
                 "  12:00-20:00  scheme 1  in the window of scheme 1, day  <- switch 0 -> 1 at 12:00",
                 "  20:00-24:00  scheme 0  outside every window, day  <- switch 1 -> 0 at 20:00"]:
        check(want in out, "no %r in the plan" % want, out)
    check(out.count("<- switch") == 2, "not two switches", out)
    tree = ET.parse(svg).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    check(tree.tag == ns + "svg", "the SVG file is not an svg document", tree.tag)
    switches = [e for e in tree.iter(ns + "line") if e.get("class") == "switch"]
    check([e.find(ns + "title").text for e in switches] == ["switch at 12:00", "switch at 20:00"],
          "the SVG's switches", ET.tostring(tree).decode())
    texts = " ".join(e.text or "" for e in tree.iter(ns + "text"))
    check("22:00-06:00 never applies" in texts, "the SVG does not show the window that never "
          "applies", texts)

    # The night changes the day only in day/night mode: scheme 1 by night.
    rc, out, err = env.run(["plan", "--json", "--mode", "daynight", "--night", "20:00-06:30"])
    check(rc == 0, "plan --json ended with %d: %s" % (rc, err), out)
    doc = json.loads(out)
    got = [(s["from"], s["scheme"]) for s in doc["segments"] if s["switch"]]
    check(got == [("06:30", 0), ("20:00", 1)], "day/night switches %s" % got, out)

    for args, why in [(["--date", "2026-02-30x"], "--date 2026-02-30x: expected YYYY-MM-DD"),
                      (["--window", "7=01:00-02:00"], "user schemes 0 to 3"),
                      (["--night", "20:00"], "expected HH:MM-HH:MM")]:
        rc, out, err = env.run(["plan"] + args)
        # The library's own lines of the boot may come before it.
        said = [line for line in err.splitlines() if line.startswith("imgctl plan: ")]
        check(rc == 1 and out == "" and len(said) == 1 and why in said[0],
              "plan %s: not one refusal saying %r" % (args, why), out + err)

    rc, out, err = env.run(["page"])
    check(rc == 0, "page ended with %d" % rc, err)
    m = re.search(r'<section [^>]*id="plan"[^>]*>(.*?)</section>', out, re.S)
    check(m is not None and "<svg" in m.group(1) and "role=\"img\"" in m.group(1),
          "the page does not embed the day", out[:2000])


def case_json_names(env):
    """A name in the JSON for scripts is the name: a board folder or an ISP library whose path
    holds UTF-8 shows its characters, a byte that is not UTF-8 shows as U+FFFD, and the output
    stays one ASCII document (also when the library it checks crashes)."""
    odd = "kamera-\u00e9-\udcff"  # the bytes c3 a9 (UTF-8 for e acute) and ff (no UTF-8)
    shown = "kamera-\u00e9-\ufffd"
    board = os.path.join(env.work, odd)
    shutil.copytree(os.path.join(env.source, "examples", "board"), board)
    lib = os.path.join(env.work, odd + ".so")
    shutil.copy(fake_isps()["crash"], lib)
    for args, status, field, want in [
            (["plan", "--json", "--board", board], 0, "board", "/" + shown),
            (["check-isp", "--json", "--lib", lib], 1, "library", "/" + shown + ".so")]:
        what = "%s: " % args[0]
        rc, out, err = env.run(args, cwd=env.work, no_core=True)
        check(rc == status, what + "status %d, not %d: %s" % (rc, status, err), out)
        check(out.isascii(), what + "the JSON is not ASCII", out)
        try:
            doc = json.loads(out)
        except ValueError as e:
            raise Fail(what + "not one JSON document: %s" % e + "\n" + out + err)
        check(doc[field].endswith(want), what + "%s is %r, not ...%r" % (field, doc[field], want))


# ---------------------------------------------------------------------------------------------
# imgctl page

class PageParser(html.parser.HTMLParser):
    """The parts of a settings page the tests look at: the tab panels (sections with data-key)
    with their headings and item rows (each with its label, the key shown beside it, its
    controls, the values shown in its outputs and what a comparison says of it), the rows of
    items only on the other board, the scheme selector, the buttons, the elements used, and
    what links out."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tabs = []        # [(key, [row])]
        self.headings = []    # the panels' headings, in order
        self.only_there = []  # [row]
        self.tags = set()
        self.outside = []     # attributes that could fetch or run something
        self.summary = ""
        self.schemes = []     # the scheme selector's options: [(value, text, selected)]
        self.buttons = {}     # the header's buttons: {id: (text, disabled)}
        self.tab_links = []   # the tab strip's entries: the panels they lead to
        self.panel_ids = []
        self._row = None
        self._row_divs = 0
        self._text = None     # [what, text] being collected
        self._select = None
        self._in_tab = False
        self._in_only_there = False

    def _start_text(self, what):
        self._text = [what, ""]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        self.tags.add(tag)
        for name, value in attrs:
            # Only links to a place of the page itself stay inside it.
            if name in ("src", "action", "formaction", "srcset", "poster") or \
                    name.startswith("on") or (name == "href" and not value.startswith("#")):
                self.outside.append((tag, name, value))
        if tag == "section":
            self._in_only_there = "only-there-items" in classes
            self._in_tab = "tab" in classes
            if self._in_tab:
                self.tabs.append((a.get("data-key"), []))
                self.panel_ids.append(a.get("id"))
        elif tag == "div" and self._row is not None:
            self._row_divs += 1
        elif tag == "div" and "item" in classes:
            self._row = {"id": a.get("data-id"), "class": classes, "label": None,
                         "label_for": None, "key": None, "controls": [], "outputs": {},
                         "diff": None}
            self._row_divs = 0
        elif tag == "h2" and self._in_tab:
            self._start_text("heading")
        elif tag == "label" and self._row is not None:
            self._row["label_for"] = a.get("for")
            self._start_text("label")
        elif tag == "span" and self._row is not None and "label" in classes:
            self._start_text("label")
        elif tag == "small" and self._row is not None and "key" in classes:
            self._start_text("key")
        elif tag == "p" and self._row is not None and "diff" in classes:
            self._start_text("diff")
        elif tag == "output" and self._row is not None:
            self._start_text(("output", a.get("for")))
        elif tag == "select" and a.get("id") == "scheme":
            self._select = {"kind": "scheme", "options": []}
        elif tag == "select" and self._row is not None:
            self._select = {"kind": "select", "id": a.get("id"), "key": a.get("data-key"),
                            "disabled": "disabled" in a, "options": []}
            self._row["controls"].append(self._select)
        elif tag == "option" and self._select is not None:
            self._select["options"].append({"value": a.get("value"), "selected": "selected" in a,
                                            "offered": "not-offered" not in classes, "text": ""})
            self._start_text("option")
        elif tag == "input" and self._row is not None:
            self._row["controls"].append({
                "kind": "switch" if a.get("role") == "switch" else a.get("type"),
                "id": a.get("id"), "key": a.get("data-key"), "value": a.get("value"),
                "min": a.get("min"), "max": a.get("max"), "step": a.get("step"),
                "checked": "checked" in a, "disabled": "disabled" in a})
        elif tag == "button" and self._row is not None:
            self._row["controls"].append({"kind": "button", "id": a.get("id"),
                                          "key": a.get("data-key"), "disabled": "disabled" in a})
        elif tag == "button" and a.get("id") in ("save", "reset-last", "reset-factory"):
            self.buttons[a["id"]] = ["", "disabled" in a]
            self._start_text(("button", a["id"]))
        elif tag == "a" and (a.get("href") or "").startswith("#panel-"):
            self.tab_links.append(a["href"][1:])
        elif tag == "p" and a.get("id") == "diff-summary":
            self._start_text("summary")

    def handle_endtag(self, tag):
        if self._text is not None and tag in ("h2", "label", "span", "small", "p", "output",
                                              "option", "button"):
            what, text = self._text
            self._text = None
            if what == "heading":
                self.headings.append(text)
            elif what == "summary":
                self.summary = text
            elif what == "option":
                self._select["options"][-1]["text"] = text
            elif isinstance(what, tuple) and what[0] == "output":
                self._row["outputs"][what[1]] = text
            elif isinstance(what, tuple) and what[0] == "button":
                self.buttons[what[1]][0] = text
            else:
                self._row[what] = text
        if tag == "section":
            self._in_tab = self._in_only_there = False
        elif tag == "select" and self._select is not None:
            if self._select["kind"] == "scheme":
                self.schemes = [(o["value"], o["text"], o["selected"])
                                for o in self._select["options"]]
            self._select = None
        elif tag == "div" and self._row is not None:
            if self._row_divs > 0:
                self._row_divs -= 1
                return
            if "only-there" in self._row["class"]:
                self.only_there.append(self._row)
            elif self.tabs and not self._in_only_there:
                self.tabs[-1][1].append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._text is not None:
            self._text[1] += data


def parse_page(text):
    parser = PageParser()
    parser.feed(text)
    parser.close()
    return parser


def boot_facts(env, board):
    """The current scheme's values on a first boot of the board, as the shell's "all" says, and
    the number of user schemes its boot summary gives."""
    rc, out, _ = env.run(["shell", "--board", board, "--time", "07:30"], "all\nquit\n")
    check(rc == 0, "the shell on %s ended with %d" % (board, rc), out)
    schemes = re.search(r"schemes +(\d+) user schemes", out)
    check(schemes is not None, "the boot summary gives no scheme count", out)
    return {int(k): int(v) for k, v in re.findall(r"\((\d+),(-?\d+)\)", out)}, \
        int(schemes.group(1))


def pruned_style(env, board):
    rc, out, err = env.run(["style", "--board", board])
    check(rc == 0, "style ended with %d: %s" % (rc, err), out)
    return ET.fromstring(out.encode())


def flagged(element, name, value):
    return element.get(name) == value


def hidden(element):
    return flagged(element, "hidden", "1")


def disabled(element):
    return flagged(element, "disabled", "1") or flagged(element, "enable", "0")


def shown_items(tab):
    """The items of a tab the page shows, in document order, each with whether it is disabled:
    all but placeholders and hidden ones; an item inside a hidden or disabled item (or tab) is
    hidden or disabled too."""
    shown = []

    def walk(element, off, still):
        for child in element:
            if child.get("id") is None:
                walk(child, off, still)
                continue
            child_off, child_still = off or hidden(child), still or disabled(child)
            if not child_off and child.get("type") != "placeholder":
                shown.append((child, child_still))
            walk(child, child_off, child_still)

    walk(tab, hidden(tab), disabled(tab))
    return shown


def check_control(what, row, item, current, static):
    """The one control of an item's row holds the current value as the style describes it: a
    slider with the style's min, max and step, a drop-down of the comboitems' names, a switch
    for exactly Off/On, a button for a user action."""
    check(len(row["controls"]) == 1, what + "%d controls" % len(row["controls"]))
    control = row["controls"][0]
    check(control["key"] == str(int(item.get("id"))), what + "data-key %r" % control["key"])
    check(row["label_for"] == control["id"], what + "the label is not the control's")
    if static:
        check(control["disabled"], what + "a control of the static copy is not disabled")
    combos = [(c.get("index"), c.get("name") or c.get("index"))
              for c in item if c.get("index") is not None]
    kind = item.get("type")
    if kind == "button":
        check(control["kind"] == "button", what + "a %s, not a button" % control["kind"])
    elif combos == [("0", "Off"), ("1", "On")] and current in (0, 1):
        check(control["kind"] == "switch", what + "a %s, not a switch" % control["kind"])
        check(control["checked"] == (current == 1), what + "the switch is not %d" % current)
        check(row["outputs"].get(control["id"]) == ("On" if current else "Off"),
              what + "the switch's state %r" % row["outputs"].get(control["id"]))
    elif combos:
        check(control["kind"] == "select", what + "a %s, not a drop-down" % control["kind"])
        offered = [(o["value"], o["text"]) for o in control["options"] if o["offered"]]
        check(offered == combos, what + "options %s, comboitems %s" % (offered, combos))
        extra = [o["value"] for o in control["options"] if not o["offered"]]
        # A current value the style does not offer is shown as one option more.
        want_extra = [] if str(current) in [c for c, _ in combos] else [str(current)]
        check(extra == want_extra, what + "the options beyond the style: %s" % extra)
        selected = [o["value"] for o in control["options"] if o["selected"]]
        check(selected == [str(current)], what + "selected %s" % selected)
    elif kind == "slider":
        check(control["kind"] == "range", what + "a %s, not a slider" % control["kind"])
        check((control["min"], control["max"], control["step"]) ==
              (item.get("min"), item.get("max"), item.get("step") or "1"),
              what + "min/max/step %s/%s/%s" % (control["min"], control["max"], control["step"]))
        check(control["value"] == str(current), what + "the slider holds %r" % control["value"])
        check(row["outputs"].get(control["id"]) == str(current),
              what + "the number beside it shows %r" % row["outputs"].get(control["id"]))
    else:
        check(control["kind"] == "number" and control["value"] == str(current),
              what + "the field holds %r" % control.get("value"))


def check_page(env, page, style, values, key_names, static=True):
    """The page shows the pruned style: a panel per tab not hidden, in order, headed by the
    tab's name; a row per item shown in document order, labelled by its name, with its key's
    name and number beside it and exactly one control holding the current value; the rows of
    disabled items (or of a disabled tab) are marked."""
    tabs = [t for t in style if not hidden(t)]
    check([t for t, _ in page.tabs] == [t.get("key") for t in tabs],
          "the panels %s are not the tabs %s" % ([t for t, _ in page.tabs],
                                                 [t.get("key") for t in tabs]))
    check(page.headings == [t.get("name") or t.get("key") for t in tabs],
          "the panels' headings %s" % page.headings)
    for (key, rows), tab in zip(page.tabs, tabs):
        items = shown_items(tab)
        check([r["id"] for r in rows] == [i.get("id") for i, _ in items],
              "tab %s: the rows %s are not the items %s" % (key, [r["id"] for r in rows],
                                                           [i.get("id") for i, _ in items]))
        for row, (item, still) in zip(rows, items):
            what = "tab %s, item %s: " % (key, item.get("id"))
            ident = int(item.get("id"))
            check(row["label"] == item.get("name"), what + "label %r" % row["label"])
            want_key = "%s %s" % (key_names.get(ident, "key"), item.get("id"))
            check(row["key"] == want_key, what + "key %r, not %r" % (row["key"], want_key))
            check(("is-disabled" in row["class"]) == still,
                  what + "marked disabled: %s" % ("is-disabled" in row["class"]))
            check_control(what, row, item, values[ident], static)


def check_header(page, schemes, current, static=True):
    """The header's scheme selector offers the user schemes with the current one selected; the
    scheme buttons are there (disabled on a static copy)."""
    check(page.schemes == [(str(i), "Scheme %d" % i, i == current) for i in range(schemes)],
          "the scheme selector: %s" % page.schemes)
    want = {"save": "Save", "reset-last": "Reset to last saved", "reset-factory": "Factory reset"}
    check({k: v[0] for k, v in page.buttons.items()} == want, "the buttons %s" % page.buttons)
    check(all(v[1] == static for v in page.buttons.values()), "the buttons' disabled state")


def check_self_contained(page, text):
    check(not page.outside, "the page links out or runs something: %s" % page.outside[:3])
    for tag in ("script", "link", "img", "iframe", "object", "embed", "base", "form"):
        check(tag not in page.tags, "the page has a <%s> element" % tag)
    check("http://" not in text and "https://" not in text, "the page names a web address")


def check_pruned_absent(env, page, board):
    """What the pruning removes from the merged style is not on the page: the placeholder items
    KEY_EMPTY1 and KEY_EMPTY2, and the comboitems the sensor's ranges do not allow."""
    ids = {r["id"] for _, rows in page.tabs for r in rows}
    for name in ("KEY_EMPTY1", "KEY_EMPTY2"):
        check(item_ids(env)[name] not in ids, "the placeholder item %s is on the page" % name)
    base = ET.parse(os.path.join(board, "Style.xml")).getroot()
    with open(os.path.join(board, "sensor.model")) as f:
        ranges = {int(m.group(1)): [int(v) for v in m.group(2).split(",")]
                  for m in re.finditer(r"^range (\d+) kind=0 .*items=([-\d,]+)", f.read(), re.M)}
    removed = 0
    for _, rows in page.tabs:
        for row in rows:
            control = row["controls"][0]
            if int(row["id"]) not in ranges or control["kind"] not in ("select", "switch"):
                continue
            offered = {0, 1} if control["kind"] == "switch" else \
                {int(o["value"]) for o in control["options"] if o["offered"]}
            allowed = set(ranges[int(row["id"])])
            for item in base.iter():
                if item.get("id") == row["id"]:
                    for c in item:
                        if c.get("index") is not None and int(c.get("index")) not in allowed:
                            check(int(c.get("index")) not in offered,
                                  "item %s offers %s, which the sensor does not allow"
                                  % (row["id"], c.get("index")))
                            removed += 1
    check(removed >= 3, "the test saw only %d pruned comboitems" % removed)


def key_table(env):
    """The text of the key table's header."""
    with open(os.path.join(env.source, *KEY_TABLE)) as f:
        return f.read()


def key_table_rows(env):
    """The number of rows of the key table: its KEY_ROW and KEY_ROW_NONE lines."""
    rows = len(re.findall(r"^\s*KEY_ROW(?:_NONE)?\(", key_table(env), re.M))
    check(rows > 0, "no rows found in %s" % os.path.join(*KEY_TABLE))
    return rows


def key_uses(env):
    """The use column of the key table: {name: use} of its KEY_ROW(key, cmd, handler, use, twin,
    traits, name) and KEY_ROW_NONE(key, use, name) rows."""
    text = key_table(env)
    uses = {name: use for use, name in
            re.findall(r"^\s*KEY_ROW\(\d+, \d+, \w+, (\w+), \w+, [^,]+, (\w+)\)", text, re.M)}
    uses.update({name: use for use, name in
                 re.findall(r"^\s*KEY_ROW_NONE\(\d+, (\w+), (\w+)\)", text, re.M)})
    check(len(uses) == key_table_rows(env), "the use column of %s" % os.path.join(*KEY_TABLE))
    return uses


def key_names(env):
    """The names of the key table: its rows (keys --json) and the keys without row, which the
    table's header lists as KEY(number, name)."""
    rc, out, _ = env.run(["keys", "--json"])
    check(rc == 0, "keys --json ended with %d" % rc)
    names = {r["key"]: r["name"] for r in json.loads(out)}
    for number, name in re.findall(r"^\s*KEY\((\d+), \w+, (\w+)\)", key_table(env), re.M):
        names.setdefault(int(number), name)
    return names


def copy_board(env, name, edit=None):
    board = os.path.join(env.work, name)
    shutil.copytree(os.path.join(env.source, "examples", "board"), board)
    for file, old, new in edit or []:
        path = os.path.join(board, file)
        with open(path) as f:
            content = f.read()
        check(old in content, "%s holds no %r" % (file, old))
        with open(path, "w") as f:
            f.write(content.replace(old, new))
    return board

def check_static_page(env, text, board):
    """The whole check of a board's static page: the pruned style with the boot's values,
    the header, nothing pruned, self-contained."""
    page = parse_page(text)
    values, schemes = boot_facts(env, board)
    check_page(env, page, pruned_style(env, board), values, key_names(env))
    check_header(page, schemes, 0)
    check_self_contained(page, text)
    check(page.tab_links == page.panel_ids and len(set(page.panel_ids)) == len(page.tabs),
          "the tab strip leads to %s, the panels are %s" % (page.tab_links, page.panel_ids))
    return page


def case_page(env):
    """The example board's page: the pruned style as getUIStyleFile gives it, with the current
    scheme's values, a static copy that runs nothing and needs nothing outside it; standard
    output and -o give the same page."""
    board = os.path.join(env.source, "examples", "board")
    target = os.path.join(env.work, "page.html")
    rc, out, err = env.run(["page", "-o", target])
    check(rc == 0 and out == "", "page -o ended with %d: %s" % (rc, err), out)
    with open(target, encoding="utf-8") as f:
        text = f.read()
    page = check_static_page(env, text, board)
    check_pruned_absent(env, page, board)
    check("A static copy of the page" in text, "the header does not say it is a static copy")
    check('<pre id="style-text">' in text, "the page does not hold the style text")
    rc, out, _ = env.run(["page", "--board", board])
    check(rc == 0 and out == text, "the page on standard output differs from the file")


def case_page_flags(env):
    """The style's flags: disabled="1" and enable="0" disable an item or a whole tab, hidden="1"
    leaves it off the page, each with the items inside it; other values of them change nothing;
    a step is the slider's."""
    ids = item_ids(env)
    board = copy_board(env, "flags", [
        ("Style.xml", 'name="Maximum gain"', 'name="Maximum gain" disabled="1"'),
        ("Style.xml", 'name="Fixed gain"', 'name="Fixed gain" enable="0"'),
        ("Style.xml", 'name="Iris size"', 'name="Iris size" hidden="1"'),
        ("Style.xml", 'name="Iris speed" min="1" max="10"',
         'name="Iris speed" min="1" max="10" step="3" disabled="true" hidden="0" enable="1"'),
        # Items inside items (without a value: no record of the schemes).
        ("Style.xml", 'name="Auto iris">',
         'name="Auto iris" hidden="1"><item id="%s" type="slider" name="Inside hidden" '
         'min="1" max="10"/>' % ids["KEY_IRIS_SPEED"]),
        ("Style.xml", 'name="Metering">',
         'name="Metering" disabled="1"><item id="%s" type="slider" name="Inside disabled" '
         'min="0" max="100"/>' % ids["KEY_MAX_GAIN"]),
        ("Style.xml", '<tab key="whitebalance" name="White balance">',
         '<tab key="whitebalance" name="White balance" hidden="1">'),
        ("Style.xml", '<tab key="daynight" name="Day/night">',
         '<tab key="daynight" name="Day/night" disabled="1">'),
    ])
    rc, text, err = env.run(["page", "--board", board])
    check(rc == 0, "page ended with %d: %s" % (rc, err))
    page = check_static_page(env, text, board)
    rows = {r["id"]: r for _, rs in page.tabs for r in rs}
    for name in ("KEY_IRIS_SIZE", "KEY_IRIS_SWITCH", "KEY_WB_MODE", "KEY_R_GAIN", "KEY_B_GAIN"):
        check(ids[name] not in rows, "the hidden item %s is on the page" % name)
    labels = {r["label"]: r for _, rs in page.tabs for r in rs}
    check("Inside hidden" not in labels, "an item inside a hidden item is on the page")
    check("is-disabled" in labels["Inside disabled"]["class"],
          "an item inside a disabled item is not disabled")
    check("whitebalance" not in dict(page.tabs) and "White balance" not in page.headings,
          "the hidden tab is on the page")
    disabled = [ids["KEY_MAX_GAIN"], ids["KEY_FIX_GAIN"]]
    for ident in disabled + [r["id"] for r in dict(page.tabs)["daynight"]]:
        check("is-disabled" in rows[ident]["class"], "item %s is not disabled" % ident)
    speed = rows[ids["KEY_IRIS_SPEED"]]
    check("is-disabled" not in speed["class"], "disabled=\"true\" disabled KEY_IRIS_SPEED")
    check(speed["controls"][0]["step"] == "3", "the step of KEY_IRIS_SPEED")


def case_page_escape(env):
    """The style text is input: markup in its names, attributes and tab names stays text, and a
    number attribute that is no number never reaches the markup."""
    hostile = '&lt;/label&gt;&lt;script&gt;alert(1)&lt;/script&gt;'
    ids = item_ids(env)
    board = copy_board(env, "hostile", [
        ("Style.xml", 'name="Exposure mode"',
         'name="%s" note="&quot; onmouseover=&quot;alert(2)"' % hostile),
        ("Style.xml", '<comboitem index="1" name="Shutter priority"/>',
         '<comboitem index="1" name="&lt;img src=x onerror=alert(3)&gt; &amp;amp;"/>'),
        ("Style.xml", '<tab key="exposure" name="Exposure">',
         '<tab key="exposure" name="&lt;/section&gt;&lt;iframe src=//x&gt;">'),
        ("Style.xml", 'name="Maximum gain" min="0"',
         'name="Maximum gain" min="0&quot; autofocus onfocus=&quot;alert(4)"'),
    ])
    rc, text, err = env.run(["page", "--board", board])
    check(rc == 0, "page ended with %d: %s" % (rc, err))
    page = parse_page(text)
    check_self_contained(page, text)
    rows = {r["id"]: r for _, rs in page.tabs for r in rs}
    mode = rows[ids["KEY_EXPOSE_MODE"]]
    check(mode["label"] == "</label><script>alert(1)</script>",
          "the name is not shown as it stands: %r" % mode["label"])
    check(len(mode["controls"]) == 1, "the row of KEY_EXPOSE_MODE has %d controls"
          % len(mode["controls"]))
    names = [o["text"] for o in mode["controls"][0]["options"]]
    check("<img src=x onerror=alert(3)> &amp;" in names, "the comboitem's name: %s" % names)
    check([t for t, _ in page.tabs].count("exposure") == 1, "the exposure panel")
    check("</section><iframe src=//x>" in page.headings, "the tab's name: %s" % page.headings)
    gain = rows[ids["KEY_MAX_GAIN"]]["controls"]
    check(len(gain) == 1 and gain[0]["kind"] == "number" and gain[0]["min"] is None,
          "a min that is no number made %s" % gain)


def case_page_diff(env):
    """--diff-board marks what differs: another sensor model changes the allowed values of
    the items whose ranges differ; a module without a lens loses the lens tab."""
    board = os.path.join(env.source, "examples", "board")
    other = copy_board(env, "other-sensor", [
        ("sensor.model", "dynamic 49 50 82 1537", "dynamic 49 50 82"),
        ("sensor.model", "range 49 kind=0 default=8 items=1,2,4,8,16,18,33",
         "range 49 kind=0 default=4 items=1,2,4,8")])
    rc, text, err = env.run(["page", "--board", board, "--diff-board", other])
    check(rc == 0, "page --diff-board ended with %d: %s" % (rc, err))
    page = parse_page(text)
    check_self_contained(page, text)
    rows = {r["id"]: r for _, rs in page.tabs for r in rs}
    ids = item_ids(env)
    shutter, near = ids["KEY_MAX_SHUTTER"], ids["KEY_AUTO_FOCUS_NEAR_LIMIT"]
    changed = {i for i, r in rows.items() if "changed" in r["class"]}
    check(changed == {shutter, near},
          "changed rows %s, not KEY_MAX_SHUTTER and KEY_AUTO_FOCUS_NEAR_LIMIT" % sorted(changed))
    check(rows[shutter]["diff"] == "allowed 1 2 4 8", "KEY_MAX_SHUTTER: %r" % rows[shutter]["diff"])
    check(rows[near]["diff"] == "allowed 10 50 100 300 500",
          "KEY_AUTO_FOCUS_NEAR_LIMIT: %r" % rows[near]["diff"])
    check(all("same" in r["class"] and r["diff"] is None
              for i, r in rows.items() if i not in changed), "rows neither same nor changed")
    check("2 items differ, 0 only here, 0 only there." in page.summary, page.summary)

    no_lens = copy_board(env, "no-lens", [("moduleConfig.xml", "(lensId=1)", "(lensId=0)")])
    rc, text, err = env.run(["page", "--board", board, "--diff-board", no_lens])
    check(rc == 0, "page --diff-board ended with %d: %s" % (rc, err))
    page = parse_page(text)
    lens = dict(page.tabs)["lens"]
    check(lens and all("only-here" in r["class"] for r in lens), "the lens rows are not marked")
    check(all(r["diff"] == "absent" for r in lens), "the lens rows do not say absent")
    check("Tab lens only here." in page.summary and
          "%d only here" % len(lens) in page.summary, page.summary)
    # The other way round the lens items are listed as the other board's.
    rc, text, err = env.run(["page", "--board", no_lens, "--diff-board", board])
    page = parse_page(text)
    check(rc == 0 and "lens" not in dict(page.tabs), "the board without lens has a lens tab")
    check(len(page.only_there) == len(lens) and not any(r["controls"] for r in page.only_there),
          "the other board's lens items: %d rows" % len(page.only_there))
    check([r["label"] for r in page.only_there] == [r["label"] for r in lens] and
          all(r["diff"].startswith("in the tab lens") for r in page.only_there),
          "the other board's lens items are not named with their tab")


CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]
# Set where the browser must be there (CI): a missing browser fails the browser cases.
REQUIRE_BROWSER = "IMGCTL_TEST_REQUIRE_BROWSER"


def skip_browser(why):
    if os.environ.get(REQUIRE_BROWSER):
        raise Fail(why + " (%s is set: the browser must be there)" % REQUIRE_BROWSER)
    raise Skip(why)


def chromium(env, args):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        skip_browser("no chromium on this machine (Debian package chromium; "
                     "scripts/bootstrap.sh --browser installs it)")
    profile = tempfile.mkdtemp(prefix="chromium-profile.", dir=env.work)
    flags = CHROMIUM_FLAGS + ["--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # the sandbox refuses to run as root
    return subprocess.run([browser] + flags + args, capture_output=True, text=True,
                          timeout=120, cwd=env.work, env=dict(os.environ, HOME=env.work))


def png_size_and_colours(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return width, height, len(set(zlib.decompress(idat)))


def case_page_browser(env):
    """A real browser loads the example board's page from a file URL: its DOM has one control
    per item of the pruned style, none of the pruned items, and the current scheme's values; a
    screenshot shows it."""
    probe = chromium(env, ["--dump-dom", "about:blank"])
    if probe.returncode != 0 or "<html" not in probe.stdout:
        skip_browser("chromium does not start here: %s" % probe.stderr.strip()[-400:])
    board = os.path.join(env.source, "examples", "board")
    target = os.path.join(env.work, "page.html")
    rc, _, err = env.run(["page", "--board", board, "-o", target])
    check(rc == 0, "page ended with %d: %s" % (rc, err))
    url = "file://" + target
    dom = chromium(env, ["--dump-dom", url])
    check(dom.returncode == 0 and "</html>" in dom.stdout, "no DOM from chromium", dom.stderr)
    page = check_static_page(env, dom.stdout, board)
    check_pruned_absent(env, page, board)

    shot = os.path.join(env.work, "page.png")
    result = chromium(env, ["--screenshot=" + shot, "--window-size=1280,1600", url])
    check(result.returncode == 0 and os.path.exists(shot), "no screenshot", result.stderr)
    width, height, colours = png_size_and_colours(shot)
    check((width, height) == (1280, 1600), "the screenshot is %dx%d" % (width, height))
    check(colours > 16, "the screenshot is nearly blank (%d byte values)" % colours)
    keep = os.environ.get("IMGCTL_TEST_OUTPUT_DIR")
    if keep:
        shutil.copy(shot, os.path.join(keep, "imgctl_page_browser.png"))


# ---- imgctl serve ------------------------------------------------------------------------------

class HalfClosed(bytes):
    """A request that Served.raw sends and then closes the sending side of the connection."""


class Served:
    """`imgctl serve` on a root, started and read up to its "serving" line (and "token:" line)."""

    def __init__(self, env, root, listen="127.0.0.1:0", extra=(), expect_token=False):
        env_vars = dict(os.environ, TMPDIR=env.work)
        for name in ["IMGCTL_ROOT", "IMGCTL_TIME", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL"]:
            env_vars.pop(name, None)
        self.err_path = os.path.join(env.work, "serve-%d.err" % len(os.listdir(env.work)))
        self.err = open(self.err_path, "w")
        self.proc = subprocess.Popen(env.tool + ["serve", "--root", root, "--listen", listen,
                                                 *extra],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=self.err, text=True, env=env_vars, cwd=env.source)
        # A server that does not come up within the bound fails the case (no timing is measured).
        timer = threading.Timer(120, self.proc.kill)
        timer.start()
        try:
            line = self.proc.stdout.readline()
            self.token = None
            if expect_token:
                token_line = self.proc.stdout.readline()
                check(token_line.startswith("token: "), "no token line: %r" % token_line,
                      self.stderr())
                self.token = token_line[len("token: "):].strip()
        finally:
            timer.cancel()
        match = re.fullmatch(r"serving http://([^/]+):(\d+)/\n", line)
        check(match is not None, "no serving line, but %r" % line, self.stderr())
        self.address, self.port = match.group(1), int(match.group(2))
        self.connect = "127.0.0.1" if self.address == "0.0.0.0" else self.address
        self.base = "http://%s:%d" % (self.connect, self.port)

    def stderr(self):
        self.err.flush()
        with open(self.err_path) as f:
            return f.read()

    def stop(self):
        """SIGTERM: the server shuts down and ends with 0; its standard error."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Fail("the server did not end within 60 s of SIGTERM", self.stderr())
        self.proc.stdout.close()
        check(self.proc.stdout is not None and rc == 0,
              "the server ended with %d after SIGTERM" % rc, self.stderr())
        self.err.close()
        with open(self.err_path) as f:
            return f.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def call(self, method, path, body=None, headers=None):
        """One request through urllib, as a script on the camera's network makes it: (status,
        headers, body text). Changes carry the custom header."""
        all_headers = {"X-Imgctl-Request": "1"} if method == "POST" else {}
        if self.token:
            all_headers["X-Imgctl-Token"] = self.token
        all_headers.update(headers or {})
        data = body.encode() if body is not None else (b"" if method == "POST" else None)
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers=all_headers)
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, answer.headers, answer.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode()

    def json(self, method, path, body=None, headers=None):
        status, _, text = self.call(method, path, body, headers)
        check(status == 200, "%s %s: status %d" % (method, path, status), text)
        check(text.endswith("\n") and "\n" not in text[:-1], "%s %s: not one line" %
              (method, path), text)
        return json.loads(text)

    def raw(self, data, timeout=30):
        """Bytes sent as they are (then the sending side closed, for HalfClosed bytes); (status
        or None, body bytes) of what comes back until the server closes the connection."""
        with socket.create_connection((self.connect, self.port), timeout=timeout) as s:
            s.sendall(data)
            if isinstance(data, HalfClosed):
                s.shutdown(socket.SHUT_WR)
            got = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                got += chunk
        match = re.match(rb"HTTP/1\.[01] (\d{3}) ", got)
        return (int(match.group(1)) if match else None,
                got.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in got else b"")


def key_numbers(env):
    """{KEY_* name: number} from the key table."""
    return {name: number for number, name in key_names(env).items()}


def item_ids(env):
    """{KEY_* name: the item id text of the style} from the key table."""
    return {name: str(number) for name, number in key_numbers(env).items()}


def served_value(server, key):
    """The current value of a key, as GET /api/parameters answers it."""
    answer = server.json("GET", "/api/parameters?keys=%d" % key)
    check(answer["result"] is True, "getParameters of %d failed" % key, str(answer))
    match = re.fullmatch(r"\(%d,(-?\d+)\)" % key, answer["pairs"])
    check(match is not None, "no pair of %d in %r" % (key, answer["pairs"]))
    return int(match.group(1))


def case_serve_api(env):
    """Every route of imgctl serve once, checked against the library's state: a set shows in
    the values and names its ISP command, a scheme switch and the switching mode take, a flush
    survives a restart on the same root, reset to the last saved and factory reset give back
    the saved and the style's own values; the page lists the style's tabs."""
    keys = key_numbers(env)
    brightness = keys["KEY_BRIGHTNESS"]
    root = os.path.join(env.work, "root")
    server = Served(env, root)
    try:
        info = server.json("GET", "/api/info")
        check(info == {"result": True, "channel": 1, "sensorType": info["sensorType"],
                       "scheme": 0, "mode": info["mode"], "schemes": 4},
              "the info is not channel 1, scheme 0 of 4", str(info))
        board = os.path.join(env.source, "examples", "board")
        module = ET.parse(os.path.join(board, "moduleConfig.xml")).getroot()
        check(str(info["sensorType"]) in [e.get("id") for e in module.iter() if e.get("id")],
              "the sensor type %r is no module id of the board" % info["sensorType"])

        status, headers, style = server.call("GET", "/api/style")
        rc, expected_style, _ = env.run(["style", "--board", board])
        check(status == 200 and headers["Content-Type"].startswith("application/xml"),
              "GET /api/style: %d %s" % (status, headers["Content-Type"]))
        check(rc == 0 and style == expected_style, "the style served is not imgctl style's")
        default = int([e for e in ET.fromstring(style).iter("item")
                       if e.get("id") == str(brightness)][0].get("value"))

        status, headers, page = server.call("GET", "/")
        check(status == 200 and headers["Content-Type"].startswith("text/html"),
              "GET /: %d %s" % (status, headers["Content-Type"]))
        check("frame-ancestors 'none'" in headers.get("Content-Security-Policy", ""),
              "the page has no content security policy")
        for tab in ET.fromstring(style):
            check(html.escape(tab.get("name"), quote=True) in page,
                  "the page lacks the tab %r" % tab.get("name"), page)

        start = served_value(server, brightness)
        check(start == default, "the first boot's brightness %d is not the style's %d" %
              (start, default))
        status, headers, text = server.call("GET", "/api/parameters?keys=%d" % brightness,
                                            headers={"Accept": "text/plain"})
        check(status == 200 and text == "(%d,%d)" % (brightness, start) and
              headers["X-Imgctl-Result"] == "true", "the plain pair text answer", text)

        answer = server.json("POST", "/api/parameters", "(%d,70)" % brightness)
        check(answer["result"] == 0, "setParameters gave %r" % answer["result"], str(answer))
        sets = [c for c in answer["calls"] if " cmd=%d KEY_BRIGHTNESS opt=0(set) in=70 " %
                brightness in c]
        check(len(sets) == 1, "the calls do not name the brightness set once", str(answer))
        check(served_value(server, brightness) == 70, "GET after the set is not 70")
        whole = server.json("GET", "/api/parameters/all")
        check(whole["result"] is True and "(%d,70)" % brightness in whole["pairs"],
              "getAllParameters lacks the set", str(whole))
        journal = server.json("GET", "/api/journal?since=0")
        check(journal["result"] is True and sets[0] in journal["calls"] and
              journal["next"] >= len(journal["calls"]), "the journal lacks the set", str(journal))
        later = server.json("GET", "/api/journal?since=%d" % journal["next"])
        check(sets[0] not in later["calls"], "the journal since its next repeats the set")

        check(server.json("GET", "/api/scheme") == {"result": True, "scheme": 0,
                                                    "mode": info["mode"]}, "GET /api/scheme")
        check(server.json("POST", "/api/scheme", "1")["result"] is True, "setParamScheme(1)")
        check(server.json("GET", "/api/scheme")["scheme"] == 1, "scheme 1 is not current")
        check(served_value(server, brightness) == default, "scheme 1 has the set of scheme 0")
        check(server.json("POST", "/api/scheme", "0")["result"] is True, "setParamScheme(0)")
        check(served_value(server, brightness) == 70, "scheme 0 lost its set")
        check(server.json("POST", "/api/mode", "0")["result"] is True, "setParamMode(0)")
        check(server.json("GET", "/api/scheme")["mode"] == 0, "the mode is not 0")
        check(server.json("POST", "/api/restore", str(brightness))["result"] == 0, "restore")
        check(served_value(server, brightness) == 70, "restore changed the value")

        check(server.json("POST", "/api/flush")["result"] == 0, "flush")
        server.json("POST", "/api/parameters", "(%d,75)" % brightness)
        check(server.json("POST", "/api/reset/last")["result"] is True, "resetToLastParameters")
        check(served_value(server, brightness) == 70, "reset to the last saved is not 70")
        server.json("POST", "/api/parameters", "(%d,76)" % brightness)
        server.stop()

        server = Served(env, root)
        check(served_value(server, brightness) == 70, "the restart lost the flushed 70")
        check(server.json("POST", "/api/reset/factory")["result"] is True, "resetParameters")
        check(served_value(server, brightness) == default, "factory reset did not give %d" %
              default)
        server.stop()

        # A module whose max_scheme is out of bounds: init works with its default of 4, and so
        # does the answer (not the 40 the module's text says).
        board = copy_board(env, "many-schemes",
                           [("moduleConfig.xml", "(max_scheme=4)", "(max_scheme=40)")])
        server = Served(env, os.path.join(env.work, "root-many"), extra=["--board", board])
        info = server.json("GET", "/api/info")
        check(info["schemes"] == 4, "a max_scheme of 40 gave %r schemes" % info["schemes"])
        check(server.json("POST", "/api/scheme", "3")["result"] is True, "scheme 3 of 4")
        server.stop()
    finally:
        server.kill()


def case_serve_hostile(env):
    """Hostile requests, each refused with its status and a one-line JSON reason, and none of
    them changes a value: oversized, malformed, cross-site, traversing, misdirected; a client
    that stalls is dropped while others are answered; without the token nothing passes."""
    keys = key_numbers(env)
    brightness = keys["KEY_BRIGHTNESS"]
    server = Served(env, os.path.join(env.work, "root"))
    try:
        host = "Host: 127.0.0.1:%d\r\n" % server.port

        def request(method, path, body=b"", headers="", version="1.1", with_host=True):
            head = "%s %s HTTP/%s\r\n%s%s" % (method, path, version, host if with_host else "",
                                              headers)
            if body or method == "POST":
                head += "Content-Length: %d\r\n" % len(body)
            return head.encode() + b"\r\n" + body

        change = "X-Imgctl-Request: 1\r\n"
        pair = ("(%d,71)" % brightness).encode()

        def framed(lengths, body, headers=""):
            """A change whose Content-Length lines are given as they are."""
            return ("POST /api/parameters HTTP/1.1\r\n" + host + change + headers +
                    "".join("Content-Length: %s\r\n" % n for n in lengths) +
                    "\r\n").encode() + body

        def fillers(count):
            return "".join("X-Filler-%d: a\r\n" % i for i in range(count))
        chunked = (b"POST /api/parameters HTTP/1.1\r\n" + host.encode() + change.encode() +
                   b"Transfer-Encoding: chunked\r\n\r\n" +
                   b"".join(b"1000\r\n" + b"(" * 4096 + b"\r\n" for _ in range(5)) + b"0\r\n\r\n")
        cases = [
            ("oversized body", request("POST", "/api/parameters", pair * 2400, change), [413]),
            ("oversized chunked body", chunked, [413]),
            ("huge header", request("GET", "/api/info", headers="X-Big: %s\r\n" % ("a" * 9000)),
             [431, 400]),
            ("pair without value", request("POST", "/api/parameters", b"(34)", change), [400]),
            ("pair of words", request("POST", "/api/parameters", b"(a,b)", change), [400]),
            ("empty pair", request("POST", "/api/parameters", b"()", change), [400]),
            ("blank in a pair", request("POST", "/api/parameters", b"(34 ,71)", change), [400]),
            ("no key of the table", request("POST", "/api/parameters", b"(99999,1)", change),
             [400]),
            ("scheme with a sign", request("POST", "/api/scheme", b"+1", change), [400]),
            ("keys not numbers", request("GET", "/api/parameters?keys=34,x"), [400]),
            ("cross-origin POST", request("POST", "/api/parameters", pair,
                                          change + "Origin: http://evil.example\r\n"), [403]),
            ("POST without the custom header", request("POST", "/api/parameters", pair), [403]),
            ("form POST", request("POST", "/api/flush", b"a=1", "Content-Type: "
                                  "application/x-www-form-urlencoded\r\n"), [403]),
            ("GET on a POST route", request("GET", "/api/flush"), [405]),
            ("PUT", request("PUT", "/api/parameters", pair, change), [405]),
            ("traversal", request("GET", "/../../etc/passwd"), [404]),
            ("encoded traversal", request("GET", "/%2e%2e/"), [404]),
            ("traversal from a route", request("GET", "/api/../.."), [404]),
            ("no such route", request("GET", "/index.html"), [404]),
            ("wrong Host", request("GET", "/api/info", with_host=False,
                                   headers="Host: evil.example:%d\r\n" % server.port), [421]),
            ("no Host", request("GET", "/api/info", version="1.0", with_host=False), [400]),
            # Framing: a body is carried out only whole, as its one Content-Length says.
            ("body shorter than its Content-Length", HalfClosed(framed(["16"], pair)), [400]),
            ("Content-Length 7.0", framed(["7.0"], pair), [400]),
            ("Content-Length 7,7", framed(["7,7"], pair), [400]),
            ("Content-Length 7abc", framed(["7abc"], pair), [400]),
            ("Content-Length 1e3", framed(["1e3"], pair + b" " * 993), [400]),
            ("Content-Length +7", framed(["+7"], pair), [400]),
            ("two Content-Lengths", framed(["7", "9"], pair + b"xx"), [400]),
            ("the same Content-Length twice", framed(["7", "7"], pair), [400]),
            ("Content-Length and chunked", framed(["7"], b"7\r\n" + pair + b"\r\n0\r\n\r\n",
                                                  "Transfer-Encoding: chunked\r\n"), [400]),
            ("chunked body cut short", HalfClosed(framed([], b"7\r\n" + pair + b"\r\n",
                                                         "Transfer-Encoding: chunked\r\n")),
             [400]),
            # The path routed is the whole path: no NUL cuts it.
            ("an encoded NUL before a suffix", request("POST", "/api/parameters%00.css", pair,
                                                       change), [404]),
            ("an encoded NUL after the page's path", request("GET", "/%00"), [404]),
            # civetweb keeps 64 header lines and drops the rest: no check runs on a header set
            # that reaches that limit.
            *[("%d header lines, the last a foreign Origin" % lines,
               framed(["7"], pair, fillers(lines - 4) + "Origin: http://evil.example\r\n"),
               [status]) for lines, status in [(65, 431), (64, 431), (63, 403)]],
            # The absolute and the asterisk form: this server is no proxy.
            ("absolute form, civetweb's own domain", request(
                "GET", "http://mydomain.com:%d/api/info" % server.port), [400]),
            ("absolute form, this server", request(
                "POST", "http://127.0.0.1:%d/api/parameters" % server.port, pair, change), [400]),
            ("absolute form, another port", request("GET", "http://127.0.0.1:1/api/info"), [400]),
            ("absolute form, https", request("GET", "https://127.0.0.1/api/info"), [400]),
            ("absolute form without a path", request("GET", "http://127.0.0.1:%d" %
                                                     server.port), [400]),
            ("asterisk form", request("OPTIONS", "*"), [400]),
        ]
        before = server.json("GET", "/api/parameters/all")["pairs"]
        for name, data, statuses in cases:
            status, body = server.raw(data)
            check(status in statuses, "%s: status %s, not %s" % (name, status, statuses), repr(body))
            check(body.endswith(b"\n") and b"\n" not in body[:-1] and
                  list(json.loads(body)) == ["error"] and len(body) < 200,
                  "%s: not one short JSON error line" % name, repr(body[:300]))
            check(b"root:" not in body, "%s: a file was served" % name)
            after = server.json("GET", "/api/parameters/all")["pairs"]
            check(after == before, "%s: the parameters changed" % name)
        status, headers, _ = server.call("GET", "/api/flush")
        check(status == 405 and headers["Allow"] == "POST", "405 without Allow: POST")

        # The Host must name this server; its port may differ: a browser that reaches the server
        # through an SSH forward (ssh -L 9000:127.0.0.1:PORT) names the forward's port. Another
        # name is refused on any port (a rebinding page sends its own domain).
        hosts = [("localhost:9000", 200), ("127.0.0.1:9000", 200), ("[::1]:9000", 200),
                 ("LocalHost", 200), ("localhost:", 200),
                 ("evil.example:9000", 421), ("evil.example:%d" % server.port, 421),
                 ("localhost.evil.example:9000", 421), ("127.0.0.1.nip.io:9000", 421),
                 ("localhost:90x", 421), (":9000", 421)]
        for name, want in hosts:
            status, body = server.raw(request("GET", "/api/info", with_host=False,
                                              headers="Host: %s\r\n" % name))
            check(status == want, "Host %s: status %s, not %d" % (name, status, want), repr(body))
        # The page through the forward: its changes carry the forward's origin.
        forward = "Host: localhost:9000\r\n" + change
        for origin, want in [("http://localhost:9000", 200), ("http://localhost:%d" % server.port,
                                                              403)]:
            status, body = server.raw(request("POST", "/api/parameters", pair, with_host=False,
                                              headers=forward + "Origin: %s\r\n" % origin))
            check(status == want, "a change through the forward with the Origin %s: status %s" %
                  (origin, status), repr(body))
        check(served_value(server, brightness) == 71, "the change through the forward did not take")
        server.json("POST", "/api/parameters", "(%d,%d)" % (brightness, int(
            re.search(r"\(%d,(-?\d+)\)" % brightness, before).group(1))))
        check(server.json("GET", "/api/parameters/all")["pairs"] == before,
              "the forward's change was not undone")

        # A client that sends half a request and stalls is dropped by the request timeout; the
        # server answers others meanwhile.
        for half in [b"GET / HT", request("POST", "/api/parameters", pair, change)[:-3],
                     framed(["16"], pair)]:
            with socket.create_connection((server.connect, server.port), timeout=60) as slow:
                slow.sendall(half)
                check(server.json("GET", "/api/info")["result"] is True,
                      "no answer while a client stalls")
                try:
                    while slow.recv(4096):
                        pass
                except socket.timeout:
                    raise Fail("a stalled client was not dropped within 60 s")
                except ConnectionResetError:
                    pass
        check(server.json("GET", "/api/parameters/all")["pairs"] == before,
              "a stalled client changed the parameters")
        server.stop()

        # Another address than loopback: a token, from the file or made, on every request.
        token = "k" * 8 + "0123456789abcdef" + "k" * 8
        token_file = os.path.join(env.work, "token")
        with open(token_file, "w") as f:
            f.write(token + "\n")
        os.chmod(token_file, 0o600)
        server = Served(env, os.path.join(env.work, "root"), listen="0.0.0.0:0",
                        extra=["--token-file", token_file], expect_token=True)
        check(server.token == token, "the token printed is not the file's")
        host = "Host: 127.0.0.1:%d\r\n" % server.port
        ok = "X-Imgctl-Token: %s\r\n" % token
        token_cases = [
            ("no token", request("GET", "/api/info"), 401),
            ("wrong token", request("GET", "/api/info", headers="X-Imgctl-Token: %s\r\n" %
                                    token.upper()), 401),
            ("short token", request("GET", "/api/info", headers="X-Imgctl-Token: %s\r\n" %
                                    token[:-1]), 401),
            ("token twice", request("GET", "/api/info", headers=ok + ok), 401),
            ("POST without token", request("POST", "/api/parameters", pair, change), 401),
            ("token in a route's query", request("GET", "/api/info?token=" + token), 401),
            ("token", request("GET", "/api/info", headers=ok), 200),
            ("token in the page's query", request("GET", "/?token=" + token), 200),
            ("an encoded NUL after the page's path", request("GET", "/%00?token=" + token), 404),
            ("a DNS name", request("GET", "/api/info", headers=ok, with_host=False) .replace(
                b"\r\n\r\n", ("\r\nHost: camera.evil.example:%d\r\n\r\n" %
                              server.port).encode()), 421),
            ("a forwarded port", request("GET", "/api/info", with_host=False,
                                         headers=ok + "Host: 127.0.0.1:9000\r\n"), 200),
            ("a DNS name on a forwarded port", request("GET", "/api/info", with_host=False,
                                                       headers=ok + "Host: camera.example:9000\r\n"),
             421),
            ("a forwarded port without the token", request("GET", "/api/info", with_host=False,
                                                           headers="Host: 127.0.0.1:9000\r\n"),
             401),
        ]
        before = server.json("GET", "/api/parameters/all")["pairs"]
        for name, data, want in token_cases:
            status, body = server.raw(data)
            check(status == want, "%s: status %s, not %d" % (name, status, want), repr(body[:300]))
        check(server.json("GET", "/api/parameters/all")["pairs"] == before,
              "a request without the token changed the parameters")
        server.stop()
        server = Served(env, os.path.join(env.work, "root"), listen="0.0.0.0:0",
                        expect_token=True)
        check(re.fullmatch(r"[0-9a-f]{32}", server.token), "the made token %r" % server.token)
        check(server.json("GET", "/api/info")["result"] is True, "the made token does not pass")
        server.token = None
        check(server.call("GET", "/api/info")[0] == 401, "no token passed")
        server.stop()
    finally:
        server.kill()

    # A token file that is a link, too short or has blanks, and an address in use: status 1,
    # one line saying why, and no temporary root left.
    link = os.path.join(env.work, "token-link")
    os.symlink(token_file, link)
    short = os.path.join(env.work, "token-short")
    with open(short, "w") as f:
        f.write("0123456789\n")
    blanks = os.path.join(env.work, "token-blanks")
    with open(blanks, "w") as f:
        f.write("0123456789 abcdef 0123456789\n")
    os.chmod(short, 0o600)
    os.chmod(blanks, 0o600)
    # A token others may read is refused, as ssh refuses a private key they may read.
    loose = {}
    for mode in [0o640, 0o604, 0o620, 0o602]:
        loose[mode] = os.path.join(env.work, "token-%o" % mode)
        shutil.copy(token_file, loose[mode])
        os.chmod(loose[mode], mode)
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        for args, why in [(["--token-file", link], "symbolic link"),
                          (["--token-file", short], "16 to 256 visible ASCII characters"),
                          (["--token-file", blanks], "without blanks"),
                          *[(["--listen", "0.0.0.0:0", "--token-file", path],
                             "permissions %04o let other users" % mode)
                            for mode, path in loose.items()],
                          (["--listen", "127.0.0.1:%d" % taken.getsockname()[1]],
                           "cannot listen on 127.0.0.1:%d" % taken.getsockname()[1])]:
            rc, out, err = bounded(env, ["serve"] + args, seconds=60)
            check(rc == 1 and out == "", "serve %s: status %d, output %r" % (args, rc, out), err)
            check("imgctl serve: " in err and why in err, "serve %s does not say %r" % (args, why),
                  err)
            check(not temp_roots(env), "serve %s left %s" % (args, temp_roots(env)), err)


def silent_sockets(server, count, address):
    """count connections from another loopback address that send nothing and connect again as
    soon as the server drops them, until the returned event is set; (event, threads)."""
    stop = threading.Event()

    def hold():
        while not stop.is_set():
            try:
                with socket.socket() as s:
                    s.bind((address, 0))
                    s.settimeout(0.2)
                    s.connect((server.connect, server.port))
                    while not stop.is_set():
                        try:
                            if not s.recv(4096):
                                break
                        except socket.timeout:
                            continue
            except OSError:
                time.sleep(0.05)

    threads = [threading.Thread(target=hold) for _ in range(count)]
    for t in threads:
        t.start()
    return stop, threads


def answered_meanwhile(server, seconds, per_request=10):
    """GET /api/info one after the other for some seconds, each given per_request seconds:
    (latencies of the answers, failures: statuses other than 200, timeouts, closed
    connections)."""
    latencies, failures = [], []
    headers = {"X-Imgctl-Token": server.token} if server.token else {}
    end = time.monotonic() + seconds
    while time.monotonic() < end or not (latencies or failures):
        began = time.monotonic()
        try:
            conn = http.client.HTTPConnection(server.connect, server.port, timeout=per_request)
            try:
                conn.request("GET", "/api/info", headers=headers)
                status = conn.getresponse().status
            finally:
                conn.close()
            if status == 200:
                latencies.append(time.monotonic() - began)
            else:
                failures.append("status %d" % status)
        except (OSError, http.client.HTTPException) as e:
            failures.append("%s after %.1f s" % (type(e).__name__, time.monotonic() - began))
        time.sleep(0.02)
    return latencies, failures


def percentiles(latencies):
    ordered = sorted(latencies)
    return (1000 * ordered[len(ordered) // 2],
            1000 * ordered[min(len(ordered) - 1, len(ordered) * 99 // 100)])


def case_serve_load(env):
    """Four clients for three seconds, each setting its own key and reading it back: every
    answer 200 and every read the value that client set last; the server ends cleanly (under
    the thread sanitizer: without a report). Prints the median and 99th percentile of a set.
    Then silent sockets from another address, which connect again as soon as they are dropped,
    must not starve a client, on loopback and on every address with a token: every request is
    answered (the latency is printed, a timeout fails the case)."""
    keys = key_numbers(env)
    owned = [keys[name] for name in ["KEY_BRIGHTNESS", "KEY_SATURATION", "KEY_CONTRAST",
                                     "KEY_SHARPNESS"]]
    server = Served(env, os.path.join(env.work, "root"))
    try:
        failures = []
        latencies = []
        lock = threading.Lock()

        def client(key, seed):
            value, rounds, mine = seed, 0, []
            end = time.monotonic() + 3
            try:
                while time.monotonic() < end:
                    value = (value * 37 + 11) % 101
                    began = time.monotonic()
                    answer = server.json("POST", "/api/parameters", "(%d,%d)" % (key, value))
                    mine.append(time.monotonic() - began)
                    if answer["result"] != 0:
                        raise Fail("set (%d,%d) gave %r" % (key, value, answer["result"]))
                    got = served_value(server, key)
                    if got != value:
                        raise Fail("key %d read %d after setting %d" % (key, got, value))
                    rounds += 1
                if rounds == 0:
                    raise Fail("key %d: no round" % key)
            except Exception as e:  # every failure of a client fails the case
                with lock:
                    failures.append("%s: %s" % (type(e).__name__, e))
            with lock:
                latencies.extend(mine)

        threads = [threading.Thread(target=client, args=(key, n * 25)) for n, key in
                   enumerate(owned)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        check(not failures, "clients failed: %s" % failures[:4], server.stderr())
        err = server.stop()
        for word in ["ThreadSanitizer", "ERROR"]:
            check(word not in err, "the server's standard error says %s" % word, err[-4000:])
        latencies.sort()
        print("%d sets: p50 %.2f ms, p99 %.2f ms" % (
            len(latencies), 1000 * latencies[len(latencies) // 2],
            1000 * latencies[min(len(latencies) - 1, len(latencies) * 99 // 100)]))
    finally:
        server.kill()

    silent = 24
    for listen in ["127.0.0.1:0", "0.0.0.0:0"]:
        server = Served(env, os.path.join(env.work, "root"), listen=listen,
                        expect_token=listen.startswith("0.0.0.0"))
        stop, threads = silent_sockets(server, silent, "127.0.0.2")
        try:
            time.sleep(0.5)
            latencies, failures = answered_meanwhile(server, 6)
        finally:
            stop.set()
            for t in threads:
                t.join()
        try:
            check(not failures, "%s, %d silent sockets: %d requests failed: %s" %
                  (listen, silent, len(failures), failures[:4]), server.stderr()[-2000:])
            print("%s, %d silent sockets: %d requests, p50 %.2f ms, p99 %.2f ms" %
                  ((listen, silent, len(latencies)) + percentiles(latencies)))
            server.stop()
        finally:
            server.kill()

    # One address holds at most its share of the workers with requests under way (here changes
    # whose bodies trickle in): beyond it, its request is answered 503 at once, while another
    # address is served; once they end, the address is served again.
    server = Served(env, os.path.join(env.work, "root"))
    trickle = threading.Event()
    senders = []

    def info_from(address):
        with socket.socket() as s:
            s.bind((address, 0))
            s.settimeout(30)
            s.connect((server.connect, server.port))
            s.sendall(("GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" %
                       server.port).encode())
            got = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
        match = re.match(rb"HTTP/1\.1 (\d{3}) ", got)
        return (int(match.group(1)) if match else None), got

    def trickling():
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.2", 0))
                s.connect((server.connect, server.port))
                s.sendall(("POST /api/parameters HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                           "X-Imgctl-Request: 1\r\nContent-Length: 16000\r\n\r\n" %
                           server.port).encode())
                while not trickle.wait(0.2):
                    s.sendall(b"(")
        except OSError:
            pass  # dropped by the server

    try:
        senders = [threading.Thread(target=trickling) for _ in range(16)]
        for t in senders:
            t.start()
        for _ in range(100):  # until all the senders' requests are under way
            time.sleep(0.1)
            status, got = info_from("127.0.0.2")
            if status != 200:
                break
        body = got.split(b"\r\n\r\n", 1)[-1]
        check(status == 503 and b"\r\nRetry-After: 1\r\n" in got and
              body.endswith(b"\n") and list(json.loads(body)) == ["error"],
              "beyond its share an address got %s, not 503 with one line" % status, repr(got))
        check(server.json("GET", "/api/info")["result"] is True,
              "another address was not served meanwhile")
        trickle.set()
        for t in senders:
            t.join()
        for _ in range(100):  # until the server has dropped the senders
            status, got = info_from("127.0.0.2")
            if status == 200:
                break
            time.sleep(0.1)
        check(status == 200, "once its requests ended the address got %s" % status, repr(got))
        server.stop()
    finally:
        trickle.set()
        for t in senders:
            t.join()
        server.kill()


def browser_checks(env):
    """The checks of tests/browser/browser.py."""
    sys.path.insert(0, os.path.join(env.source, "tests", "browser"))
    import browser
    return browser


def page_faults(env, b, work, url):
    """axe's violations (its rules' ids) and html-validate's errors on a page; a missing
    browser or checker skips (or fails where the browser is required)."""
    try:
        with b.Browser(work) as session:
            session.open(url)
            result = session.axe()
        check(result["passes"] > 0, "axe ran no rule on %s" % url)
        return result["violations"], b.html_validate(url[len("file://"):])
    except b.Unavailable as e:
        skip_browser(str(e))


def case_page_a11y(env):
    """The example board's static page passes axe-core in Chromium with no violation and
    html-validate's recommended rules with no error; a page with known faults shows that both
    checkers see them."""
    b = browser_checks(env)
    faulty = os.path.join(env.work, "faulty.html")
    with open(faulty, "w") as f:
        f.write('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
                '<title>faults</title>\n</head>\n<body>\n<main>\n<p class="x">grey</p>\n'
                '<input type="range">\n<div><p>open</div>\n</main>\n<style>.x { color: #bbb; '
                'background: #fff; }</style>\n</body>\n</html>\n')
    violations, errors = page_faults(env, b, env.work, "file://" + faulty)
    seen = {v["id"] for v in violations}
    check({"label", "color-contrast"} <= seen, "axe did not see the known faults: %s" % seen)
    check(any("no-implicit-close" in e for e in errors),
          "html-validate did not see the known fault: %s" % errors)

    target = os.path.join(env.work, "page.html")
    rc, _, err = env.run(["page", "-o", target])
    check(rc == 0, "page ended with %d: %s" % (rc, err))
    violations, errors = page_faults(env, b, env.work, "file://" + target)
    check(not violations, "axe: %s" % json.dumps(violations, indent=1))
    check(not errors, "html-validate:\n" + "\n".join(errors))


def png_rows(path, rows):
    """The first rows of a PNG of 8-bit RGB or RGBA without interlacing, as the browser writes
    its screenshots: (width, height, channels, [row bytes]) with the filters undone."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    check(depth == 8 and kind in (2, 6) and interlace == 0,
          "the screenshot is a PNG of depth %d, colour type %d, interlace %d" %
          (depth, kind, interlace))
    channels = 3 if kind == 2 else 4
    pos, idat = 8, b""
    while pos < len(data):
        length, chunk = struct.unpack(">I4s", data[pos:pos + 8])
        if chunk == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous, result = bytearray(stride), []
    for y in range(min(rows, height)):
        start = y * (stride + 1)
        method, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            if method == 1:
                row[x] = (row[x] + left) & 0xFF
            elif method == 2:
                row[x] = (row[x] + up) & 0xFF
            elif method == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif method == 4:
                corner = previous[x - channels] if x >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else
                                    up if pb <= pc else corner)) & 0xFF
        result.append(bytes(row))
        previous = row
    return width, height, channels, result


# The live page's controls as they show a value: [key, value] with the number a slider shows
# beside it, a switch's 1 or 0, a drop-down's or a number box's value. Buttons hold none.
SHOWN_VALUES = """
return Array.from(document.querySelectorAll('.item [data-key]'))
  .filter((control) => control.tagName !== 'BUTTON')
  .map((control) => {
    const output = document.getElementById(control.id + '-value');
    if (control.type === 'checkbox') return [control.dataset.key, control.checked ? '1' : '0'];
    if (control.type === 'range') return [control.dataset.key, output.textContent];
    return [control.dataset.key, control.value];
  });
"""


def case_serve_browser(env):
    """The live page in Chromium as a person uses it, against imgctl serve on the example board:
    the style's tabs show and the first is chosen; the brightness slider moved to 70 with the
    keyboard sends the set that the ISP pane and the journal name, and a reload shows 70; the
    scheme selector shows each scheme's values as the library holds them; Save keeps the value
    across a restart of the server on the same root; Factory reset asks first, then shows the
    factory values; the page passes axe-core and html-validate, and a screenshot shows it."""
    b = browser_checks(env)
    brightness = key_numbers(env)["KEY_BRIGHTNESS"]
    board = ["--board", os.path.join("examples", "board")]
    style = pruned_style(env, board[1])
    tab_names = [tab.get("name") or tab.get("key") for tab in style if not hidden(tab)]
    default = int([e for e in style.iter("item") if e.get("id") == str(brightness)][0]
                  .get("value"))
    check(default != 70, "the style's brightness is 70 already: moving it to 70 shows nothing")
    set_line = " cmd=%d KEY_BRIGHTNESS opt=0(set) in=70 " % brightness
    root = os.path.join(env.work, "root")
    servers = [Served(env, root, extra=board)]
    try:
        with b.Browser(env.work) as session:
            from selenium.webdriver.common.by import By
            from selenium.webdriver.common.keys import Keys
            from selenium.webdriver.support import expected_conditions
            from selenium.webdriver.support.ui import Select
            driver = session.driver
            server = servers[-1]
            viewport = session.viewport(1280, 1000)
            session.open(server.base + "/")

            tabs = driver.find_elements(By.CSS_SELECTOR, '[role="tab"]')
            check([tab.text for tab in tabs] == tab_names and all(t.is_displayed() for t in tabs),
                  "the tabs shown are %s, not the style's %s" % ([t.text for t in tabs],
                                                                  tab_names))
            panels = [driver.find_element(By.ID, t.get_attribute("aria-controls")) for t in tabs]
            check(tabs[0].get_attribute("aria-selected") == "true" and panels[0].is_displayed()
                  and not any(p.is_displayed() for p in panels[1:]),
                  "the first tab is not the one shown")

            def said():
                return driver.find_element(By.ID, "status").text

            def slider():
                """The brightness slider and its number, its tab chosen with a click."""
                control = driver.find_element(
                    By.CSS_SELECTOR, 'input[type="range"][data-key="%d"]' % brightness)
                panel = control.find_element(By.XPATH, "./ancestor::section[@role='tabpanel']")
                driver.find_element(By.ID, panel.get_attribute("aria-labelledby")).click()
                check(control.is_displayed(), "its tab does not show the brightness slider")
                return control, driver.find_element(By.ID, control.get_attribute("id") + "-value")

            def held():
                """The library's values of the current scheme: {key text: value text}."""
                answer = server.json("GET", "/api/parameters/all")
                check(answer["result"] is True, "getAllParameters failed", str(answer))
                return dict(re.findall(r"\((-?\d+),(-?\d+)\)", answer["pairs"]))

            def page_shows_library(what):
                """Waits until every control shows the value the library holds of its key; the
                library's values."""
                values = held()
                check(str(brightness) in values, "getAllParameters has no brightness", values)

                def same(_):
                    return all(values.get(key) == value
                               for key, value in driver.execute_script(SHOWN_VALUES))
                session.wait(same, what + ": the page shows the values the library holds")
                return values

            # The slider moved with the arrow keys, each press a change as the browser fires it.
            control, number = slider()
            check(control.get_attribute("value") == str(default) and number.text == str(default),
                  "the slider starts at %s (%s), not the style's %d" % (
                      control.get_attribute("value"), number.text, default))
            since = server.json("GET", "/api/journal?since=0")["next"]
            control.send_keys((Keys.ARROW_RIGHT if default < 70 else Keys.ARROW_LEFT) *
                              abs(70 - default))
            check(driver.switch_to.active_element == control, "the keys went elsewhere")
            pane = driver.find_element(By.ID, "isp-log")
            session.wait(lambda _: pane.find_element(By.CSS_SELECTOR, "li > strong").text ==
                         "(%d,70)" % brightness and set_line in pane.text,
                         "the ISP pane's newest entry: the brightness set with 70")
            check(control.get_attribute("value") == "70" and number.text == "70",
                  "the slider shows %s (%s), not 70" % (control.get_attribute("value"),
                                                          number.text))
            check(driver.find_element(By.ID, control.get_attribute("id") + "-result").text ==
                  "ok", "the slider's result does not say ok")
            newest = [li.text for li in pane.find_elements(By.CSS_SELECTOR,
                                                           "ol > li:first-child li")]
            journal = server.json("GET", "/api/journal?since=%d" % since)["calls"]
            sets = [c for c in journal if " cmd=%d KEY_BRIGHTNESS opt=0(set) " % brightness in c]
            check(sets and set_line in sets[-1] and sets[-1] in newest,
                  "the journal's last brightness set is not the pane's 70", "\n".join(
                      ["journal:"] + sets[-3:] + ["pane:"] + newest))
            check(served_value(server, brightness) == 70, "the library does not hold 70")

            driver.execute_script("window.scrollTo(0, 0);")
            shot = os.path.join(env.work, "serve.png")
            session.screenshot(shot)
            strip = driver.find_element(By.CSS_SELECTOR, '[role="tablist"]').rect

            driver.refresh()
            control, number = slider()
            check(control.get_attribute("value") == "70" and number.text == "70",
                  "after a reload the slider shows %s (%s), not 70" % (
                      control.get_attribute("value"), number.text))

            # The scheme selector: scheme 1 keeps the style's brightness, scheme 0 the 70.
            for scheme, want in [(1, default), (0, 70)]:
                Select(driver.find_element(By.ID, "scheme")).select_by_value(str(scheme))
                session.wait(lambda _: said() == "Scheme %d: ok" % scheme,
                             "the page says scheme %d is chosen" % scheme)
                check(server.json("GET", "/api/scheme")["scheme"] == scheme,
                      "the library's scheme is not %d" % scheme)
                values = page_shows_library("scheme %d" % scheme)
                check(values[str(brightness)] == str(want) and number.text == str(want),
                      "scheme %d: brightness %s, shown %s, not %d" % (
                          scheme, values[str(brightness)], number.text, want))

            # Save, a restart on the same root (the same port unless another program took it
            # meanwhile), the page loaded again.
            driver.find_element(By.ID, "save").click()
            session.wait(lambda _: said() == "Save: ok", "the page says the save is done")
            port = server.port
            server.stop()
            try:
                server = Served(env, root, listen="127.0.0.1:%d" % port, extra=board)
            except Fail:
                server = Served(env, root, extra=board)
            servers.append(server)
            session.open(server.base + "/")
            control, number = slider()
            check(number.text == "70" and served_value(server, brightness) == 70,
                  "the restart lost the saved 70: shown %s" % number.text)
            page_shows_library("after the restart")

            # Factory reset asks first: dismissed, nothing changes; accepted, the factory values.
            before = held()
            driver.find_element(By.ID, "reset-factory").click()
            session.wait(expected_conditions.alert_is_present(),
                         "a confirmation before the factory reset").dismiss()
            session.wait(lambda _: said() == "Factory reset: cancelled",
                         "the page says the factory reset is cancelled")
            check(held() == before, "a cancelled factory reset changed the values")
            driver.find_element(By.ID, "reset-factory").click()
            session.wait(expected_conditions.alert_is_present(),
                         "a confirmation before the factory reset").accept()
            session.wait(lambda _: said() == "Factory reset: ok",
                         "the page says the factory reset is done")
            values = page_shows_library("after the factory reset")
            check(values[str(brightness)] == str(default) and number.text == str(default),
                  "after the factory reset brightness %s, shown %s, not the style's %d" % (
                      values[str(brightness)], number.text, default))

            # The page after all that (results, ISP calls, status shown) and its markup.
            result = session.axe()
            check(result["passes"] > 0, "axe ran no rule on the live page")
            check(not result["violations"], "axe: %s" % json.dumps(result["violations"],
                                                                     indent=1))
            code, _, text = server.call("GET", "/")
            check(code == 200, "GET / answered %d" % code)
            errors = b.html_validate_text(text, env.work)
            check(not errors, "html-validate:\n" + "\n".join(errors))
            server.stop()

            # A token the page's address carries is taken out of the address bar and the
            # history once read, and the page goes on sending it with its changes.
            server = Served(env, os.path.join(env.work, "root-token"), listen="0.0.0.0:0",
                            extra=board, expect_token=True)
            servers.append(server)
            session.open(server.base + "/?token=" + server.token)
            session.wait(lambda _: server.token not in driver.current_url,
                         "the page takes the token out of its address")
            check(driver.current_url == server.base + "/",
                  "the address is %s, not the page's own" % driver.current_url)
            control, number = slider()
            control.send_keys(Keys.ARROW_RIGHT)
            session.wait(lambda _: driver.find_element(
                By.ID, control.get_attribute("id") + "-result").text == "ok",
                "a change sent with the token the page took")
            check(served_value(server, brightness) == default + 1,
                  "the change with the token did not reach the library")
        server.stop()
    except b.Unavailable as e:
        skip_browser(str(e))
    except b.NotInTime as e:
        raise Fail("%s\n--- the server's standard error ---\n%s" %
                   (e, servers[-1].stderr()[-3000:]))
    finally:
        for server in servers:
            server.kill()

    # The screenshot of the set: the viewport's size, not blank, the tab strip inside it and
    # not uniform.
    width, height, colours = png_size_and_colours(shot)
    check((width, height) == viewport, "the screenshot is %dx%d, the viewport %dx%d" % (
        width, height, *viewport))
    check(colours > 16, "the screenshot is nearly blank (%d byte values)" % colours)
    left, top = int(strip["x"]), int(strip["y"])
    right, bottom = int(strip["x"] + strip["width"]), int(strip["y"] + strip["height"])
    check(0 <= left < right <= width and 0 <= top < bottom <= height,
          "the tab strip %s lies outside the %dx%d screenshot" % (strip, width, height))
    _, _, channels, rows = png_rows(shot, bottom)
    region = {row[x * channels:(x + 1) * channels] for row in rows[top:bottom]
              for x in range(left, right)}
    check(len(region) >= 8, "the tab strip's region of the screenshot has %d colours" %
          len(region))
    keep = os.environ.get("IMGCTL_TEST_OUTPUT_DIR")
    if keep:
        shutil.copy(shot, os.path.join(keep, "imgctl_serve_browser.png"))


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="imgctl-test.") as work:
        try:
            CASES[sys.argv[1]](Env(os.path.abspath(sys.argv[2]), sys.argv[3:], work))
        except Fail as e:
            print("FAILED: %s" % e, file=sys.stderr)
            return 1
        except Skip as e:
            print("SKIPPED: %s" % e)
            return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
