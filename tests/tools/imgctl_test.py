#!/usr/bin/env python3
"""Tests of the imgctl program: they run the real binary (under the emulator of a cross build).

    imgctl_test.py CASE SOURCE_DIR TOOL...

CASE is one of the functions named in CASES; TOOL is the program, with an emulator in front of
it if need be. Every case works in a fresh temporary folder of its own, which is also the
TMPDIR of the tool (its temporary device roots go there), and removes it at the end.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TIMEOUT = 300
CONFIG = "/mnt/mtd/code/config_file"


class Fail(Exception):
    pass


def check(ok, what, detail=""):
    if not ok:
        raise Fail(what + ("\n--- output ---\n" + detail if detail else ""))


class Env:
    def __init__(self, source, tool, work):
        self.source = source
        self.tool = tool
        self.work = work

    def run(self, args, stdin="", cwd=None):
        env = dict(os.environ)
        env["TMPDIR"] = self.work
        env.pop("IMGCTL_ROOT", None)
        env.pop("IMGCTL_TIME", None)
        env.pop("IMGCTL_SENSOR_MODEL", None)
        p = subprocess.run(self.tool + args, input=stdin, capture_output=True, text=True,
                           timeout=TIMEOUT, env=env, cwd=cwd or self.source)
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
        ("set (8001,20)(8002,0)(8003,23)(8004,0)", ["ok: 4 pairs applied to scheme 1"]),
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
    check(rc == 0 and json.loads(out) == {"kind": "version", "version": 8}, "version --json", out)
    with open(version, "rb") as f:
        check(struct.pack("<I", json.loads(out)["version"]) == f.read(), "version bytes")
    rc, out, _ = env.run(["decode", version])
    check(rc == 0 and out == "8\n", "decode of the version file prints its number", out)

    rc, out, _ = env.run(["diff", "--json", scheme0, scheme1])
    check(rc == 0, "diff --json ended with %d" % rc, out)
    check(json.loads(out)["differences"] == [
        {"name": "KEY_BRIGHTNESS", "key": 34, "a": 60, "b": 55},
        {"name": "KEY_SATURATION", "key": 2337, "a": -1, "b": 55}], "diff --json", out)
    rc, out, _ = env.run(["diff", scheme0, scheme1])
    check(rc == 0 and out.splitlines() == ["KEY_BRIGHTNESS 34: 60 -> 55",
                                           "KEY_SATURATION 2337: -1 -> 55"], "diff text", out)
    rc, out, _ = env.run(["diff", scheme1, os.path.join(root, CONFIG[1:], "sensor1_2.cfg")])
    check(rc == 0 and out == "no differences\n", "two untouched schemes differ", out)

    rc, out, _ = env.run(["keys", "--json"])
    rows = json.loads(out)
    check(rc == 0 and len(rows) == 156, "keys --json gives %d rows" % len(rows), out)
    check(len({r["key"] for r in rows}) == 156, "a key occurs twice in keys --json")
    named = {r["name"]: r for r in rows}
    for row in [{"name": "KEY_BRIGHTNESS", "key": 34, "cmd": 34, "handler": "doIaCmd"},
                {"name": "KEY_IRIS_SIZE", "key": 83, "cmd": 85, "handler": "doIaCmd"},
                {"name": "KEY_WDR_MODE", "key": 2368, "cmd": 2368, "handler": "doHwdr"},
                {"name": "KEY_IR_MODE_INTELL", "key": 168, "cmd": None, "handler": None}]:
        check(named.get(row["name"]) == row, "keys --json row %s" % row["name"], out)
    rc, out, _ = env.run(["keys"])
    check(rc == 0 and len(out.splitlines()) == 157, "keys: a header and 156 rows", out)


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
    for args, reason in [
            (["decode", truncated], "not a whole number of 8-byte records"),
            (["decode", "--json", env.work], "is a directory"),
            (["decode", empty], "empty file"),
            (["decode", short_version], "2 bytes: a version file holds 4"),
            (["decode", os.path.join(env.work, "missing.cfg")], "cannot open it"),
            (["diff", truncated, empty], "not a whole number of 8-byte records"),
            (["diff", os.path.join(root, CONFIG[1:], "qxsversion.cfg"), truncated],
             "not a whole number")]:
        rc, out, err = env.run(args)
        check(rc == 1, "%s: status %d, not 1" % (args, rc), out + err)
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
    for sub in ["shell", "decode", "diff", "keys", "style"]:
        check("\n  " + sub + " " in out, "--help does not list %s" % sub, out)
        rc, sub_out, _ = env.run([sub, "--help"])
        check(rc == 0 and "Usage:" in sub_out, "%s --help ended with %d" % (sub, rc), sub_out)
    for args in [[], ["bogus"], ["decode"], ["diff", "a"], ["keys", "extra"],
                 ["shell", "--time", "25:00"], ["shell", "--channel", "0"], ["decode", "--xml", "f"]]:
        rc, out, err = env.run(args)
        check(rc == 2, "%s: status %d, not 2" % (args, rc), out + err)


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
    check(items[34].get("value") == "55", "the IMX385 image tab did not replace the base one")
    shutters = [int(c.get("index")) for c in items[49].iter("comboitem")]
    check(shutters == [1, 2, 4, 8, 16, 18, 33], "maximum shutter values %s" % shutters, out)
    with open(os.path.join(env.source, "examples", "board", "Style.xml")) as f:
        base = ET.fromstring(f.read().encode())
    check(len(list(base.iter("item"))) == 160, "the base style has not 160 items")
    check(len(items) < 160, "the page has all the base style's items", out)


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
    return 0


if __name__ == "__main__":
    sys.exit(main())
