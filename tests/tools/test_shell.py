"""imgctl shell: the demo, boots of a root, the schedule, refusals and honest results, the lines
it reads at a pipe and at a terminal, the simulated lens, the cleanup after a signal, and boards
with hostile files (refused by every subcommand that lays a board)."""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import time

import pytest

from imgctl_support import (CONFIG, TIMEOUT, Fail, blocks, bounded, check, copy_board,
                            expect_steps, files_below, id_list, key_numbers, numbered, pairs,
                            temp_roots)


def test_demo(env):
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
    # The session's lines write keys by number, as the camera's page sends them.
    k = key_numbers(env)
    both = "get " + id_list(k, "KEY_BRIGHTNESS", "KEY_SATURATION")
    factory = ["KEY_BRIGHTNESS (#) = 55", "KEY_SATURATION (#) = 55"]
    expect_steps(out, [(cmd, [numbered(k, want) for want in wants]) for cmd, wants in [
        (both, factory),
        ("set " + pairs(k, ("KEY_BRIGHTNESS", 60), ("KEY_SATURATION", 40)),
         ["ok: 2 pairs applied to scheme 0", "2 ISP calls (2 sets)"]),
        ("get KEY_BRIGHTNESS", ["KEY_BRIGHTNESS (#) = 60", "no ISP call"]),
        ("flush", ["ok: scheme 0 saved", "wrote " + CONFIG + "/sensor1_0.cfg"]),
        ("set " + pairs(k, ("KEY_BRIGHTNESS", 75)), ["ok: 1 pair applied"]),
        ("reset-last", ["ok: scheme 0 is what " + CONFIG + "/sensor1_0.cfg holds again",
                        "1 ISP call (1 set)"]),
        ("get " + id_list(k, "KEY_BRIGHTNESS"), ["KEY_BRIGHTNESS (#) = 60"]),
        ("mode daynight", ["switching mode by day/night state"]),
        ("flush", ["wrote " + CONFIG + "/sensor1_0.cfg"]),
        ("dn night", ["the sensor reports night (1)"]),
        ("turn", ["switched: scheme 0 -> 1", "2 sets"]),
        (both, factory),
        ("reset-factory", ["ok: factory settings", "scheme 0 is current", "switching mode off",
                           "wrote " + CONFIG + "/sensor1_0.cfg"]),
        (both, factory),
        ("isp 3", ["ch=0 cmd="]),
        ("quit", ["shutting down: uinit"]),
    ]])
    check("error:" not in out, "a demo command was refused", out)


def test_second_boot(env, root):
    """A first boot lays the board as scripts/lay-board.sh does and creates the scheme files; a
    second boot on the same root creates no file and finds the saved parameters."""
    k = key_numbers(env)
    rc, out, _ = env.shell(root, ["set " + pairs(k, ("KEY_BRIGHTNESS", 61)), "flush", "quit"])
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

    rc, out, _ = env.shell(root, ["get " + id_list(k, "KEY_BRIGHTNESS"), "quit"])
    check(rc == 0, "the second boot ended with %d" % rc, out)
    check("(existing: booted as it is, a second boot)" in out, "not booted as it is", out)
    check("files created  none" in out, "the second boot created a file", out)
    check(numbered(k, "KEY_BRIGHTNESS (#) = 61") in out,
          "the second boot lost the saved brightness", out)
    second = files_below(root)
    check(sorted(second) == sorted(first), "the second boot changed the set of files",
          "\n".join(sorted(set(second) ^ set(first))))
    for scheme in range(4):
        path = "mnt/mtd/code/config_file/sensor1_%d.cfg" % scheme
        check(second[path] == first[path], "the second boot rewrote %s" % path)


def test_schedule(env, root):
    """The shell's clock reaches the library: schedule switching follows "time" at each turn."""
    k = key_numbers(env)
    hours = "set " + pairs(k, ("KEY_SCHEME_START_HOUR", 20), ("KEY_SCHEME_START_MIN", 0),
                           ("KEY_SCHEME_END_HOUR", 23), ("KEY_SCHEME_END_MIN", 0))
    rc, out, _ = env.shell(root, [
        "scheme 1", hours, "flush", "scheme 0",
        "mode schedule", "time 21:00", "turn", "time 07:30", "turn", "quit"])
    check(rc == 0, "the session ended with %d" % rc, out)
    expect_steps(out, [
        ("scheme 1", ["scheme 0 -> 1"]),
        # The minutes are 0 already: the controller skips them.
        (hours, ["ok: 2 pairs applied to scheme 1, 2 unchanged (skipped)"]),
        ("flush", ["ok: scheme 1 saved", "wrote " + CONFIG + "/sensor1_1.cfg"]),
        ("scheme 0", ["scheme 1 -> 0"]),
        ("mode schedule", ["switching mode by schedule"]),
        ("time 21:00", ["device clock 21:00 (pinned)"]),
        ("turn", ["switched: scheme 0 -> 1"]),
        ("time 07:30", ["device clock 07:30 (pinned)"]),
        ("turn", ["switched: scheme 1 -> 0"]),
        ("quit", ["shutting down: uinit"]),
    ])


def cut_scheme_2(root):
    """Scheme 2's file cut to a record and a half: the library refuses it."""
    path = os.path.join(root, CONFIG.lstrip("/"), "sensor1_2.cfg")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:12])


def remove_scheme_3(root):
    os.unlink(os.path.join(root, CONFIG.lstrip("/"), "sensor1_3.cfg"))


def remove_style(root):
    os.unlink(os.path.join(root, "hd1/moduleConfig/sensorConfig/style/Style.xml"))


@pytest.mark.parametrize("spoil, wants, fallback", [
    (None, ["version file   match (version ", "scheme 2       saved: loaded from its file",
            "current        scheme 0, whole"], "fallback       none"),
    (cut_scheme_2, ["scheme 1       saved: loaded from its file",
                    "scheme 2       REFUSED (shorter than the factory set",
                    "FALLBACK: factory values in place of saved ones"],
     "fallback       Factory values in place of saved ones: scheme 2 (its file was refused"),
    (remove_scheme_3, ["scheme 3       made anew from the factory set: its file was missing",
                       "version file   match (version "],
     "fallback       Factory values in place of saved ones: scheme 3 (made anew: its file was "
     "missing)."),
    (remove_style, ["boot           booted; style 0 bytes, 0 factory records",
                    "FALLBACK: no style"],
     "fallback       No style: the camera booted without its style document"),
], ids=["normal", "refused-scheme", "missing-scheme", "no-style"])
def test_status(env, root, spoil, wants, fallback):
    """`status` tells how the last boot went, from the library's health record: after a second
    boot of a saved root every scheme is loaded from its file and nothing fell back; a scheme
    file cut short is refused and named with its reason; a scheme file gone while the version
    file stayed is made anew; without its style the boot has no style and no factory records.
    The counters follow the commands, the library's summary line closes it, and the schemes a
    factory reset makes anew are no fallback."""
    rc, out, _ = env.shell(root, ["flush", "quit"])
    check(rc == 0, "the first boot ended with %d" % rc, out)
    if spoil:
        spoil(root)
    set_brightness = "set " + pairs(key_numbers(env), ("KEY_BRIGHTNESS", 61))
    rc, out, _ = env.shell(root, ["status", set_brightness, "status", "reset-factory", "status",
                                  "quit"])
    check(rc == 0, "the session ended with %d" % rc, out)
    got = blocks(out)
    first, second, after_reset = got[0][1], got[2][1], got[4][1]
    if spoil is not remove_style:
        for scheme in range(4):
            check("scheme %d       created from the factory set: a factory reset" % scheme in
                  after_reset, "status after the factory reset: scheme %d" % scheme, after_reset)
        check("fallback       none" in after_reset, "the factory reset is a fallback",
              after_reset)
    for want in wants + [fallback, "last failure   none since init",
                         "summary        imgctl health: booted; 4 schemes: "]:
        check(want in first, "status lacks %r" % want, first)
    check(first.count("\n  fallback") == 1, "the fallbacks are not one line", first)
    counters = [re.search(r"counters       (\d+) appl\w+; (\d+) records? sent", text).groups()
                for text in (first, second)]
    if spoil is remove_style:
        # Without a style the scheme holds no record: the set has nothing to change.
        check(counters[1][0] == str(int(counters[0][0]) + 1), "the set was not counted", second)
    else:
        check(counters[1] == (str(int(counters[0][0]) + 1), str(int(counters[0][1]) + 1)),
              "the set's apply and record were not counted: %s" % counters, first + second)


def test_refusals(env, root):
    """Inputs that are refused: one line that says why, status 1; the shell goes on."""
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

    k = key_numbers(env)
    unclosed = "(%d" % k["KEY_BRIGHTNESS"]
    brightness = "get " + id_list(k, "KEY_BRIGHTNESS")
    rc, out, _ = env.shell(root, ["bogus 1 2", "get " + unclosed, "set KEY_NO_SUCH 1", brightness,
                                  "quit"])
    check(rc == 1, "a shell with refused commands ended with %d, not 1" % rc, out)
    expect_steps(out, [
        ("bogus 1 2", ['error: unknown command "bogus"']),
        ("get " + unclosed, ["error: the id list %s was refused" % unclosed]),
        ("set KEY_NO_SUCH 1", ['error: "KEY_NO_SUCH" is no key']),
        (brightness, [numbered(k, "KEY_BRIGHTNESS (#) = 55")]),
        ("quit", ["shutting down: uinit"]),
    ])
    for cmd, text in blocks(out)[:3]:
        check(len([l for l in text.splitlines() if "error:" in l]) == 1,
              "%r: not one error line" % cmd, text)


def refused_once(cmd, text):
    """A refusal: one "error:" line, no "ok", and no line for the ISP calls it did not make."""
    check(len([l for l in text.splitlines() if "error:" in l]) == 1,
          "%r: not one error line" % cmd, text)
    check("ok:" not in text and "-> no ISP call" not in text,
          "%r: said ok or told the calls it did not make" % cmd, text)
    check("  -> " not in text, "%r: a refused command made the library act" % cmd, text)


def test_honest_set(env, root):
    """set says ok only for what the controller applied, with the count it applied; texts it
    would read with invented keys or values, or drop pairs of, are refused before they reach it;
    a value outside its range is sent with one warning naming the range; a refusal makes a piped
    session end with 1."""
    k = key_numbers(env)
    brightness = k["KEY_BRIGHTNESS"]
    many = pairs(k, *(("KEY_BRIGHTNESS", i % 90) for i in range(2000)))
    refused = [
        ("set 99999 1", "99999 is no key of the key table"),
        ("set ()", "pair 1: the key is no 32-bit number"),
        ("set (a,b)", "pair 1: the key is no 32-bit number"),
        ("set (%d)" % brightness, "pair 1: no value after the key"),
        ("set (%d,60" % brightness, 'pair 1: ")" expected after the value'),
        ("set ()))" + pairs(k, ("KEY_BRIGHTNESS", 5)), "pair 1: the key is no 32-bit number"),
        ("set " + pairs(k, ("KEY_BRIGHTNESS", 60)) + "x", 'pair 2: "(" expected'),
        ("set (%d,99999999999)" % brightness, "pair 1: the value is no 32-bit number"),
        ("set " + many, "2000 pairs, a scheme holds"),
    ]
    applied = [
        ("set " + pairs(k, ("KEY_BRIGHTNESS", 60), ("KEY_BRIGHTNESS", 60), ("KEY_SATURATION", 55)),
         ["ok: 1 pair applied to scheme 0, 2 unchanged"]),
        ("set " + pairs(k, ("KEY_BRIGHTNESS", 61)) + " " + pairs(k, ("KEY_SATURATION", 40)),
         ["ok: 2 pairs applied to scheme 0"]),
        ("set " + pairs(k, ("KEY_BRIGHTNESS", 61)),
         ["ok: 0 pairs applied to scheme 0, 1 unchanged"]),
    ]
    ranged = [(cmd, warning and numbered(k, warning), numbered(k, ok)) for cmd, warning, ok in [
        ("set KEY_SATURATION 300", "KEY_SATURATION (#) = 300 is outside the style's range 0..100",
         "ok: KEY_SATURATION (#) = 300 in scheme 0"),
        ("set brightness -5", "KEY_BRIGHTNESS (#) = -5 is outside the style's range 0..100",
         "ok: KEY_BRIGHTNESS (#) = -5 in scheme 0"),
        ("set KEY_MAX_SHUTTER 1000", "KEY_MAX_SHUTTER (#) = 1000 is not among the values the "
         "sensor allows (1 2 4 8 16 18 33)", "ok: KEY_MAX_SHUTTER (#) = 1000 in scheme 0"),
        ("set " + pairs(k, ("KEY_MAX_SHUTTER", 18)), None, "ok: 1 pair applied"),
    ]]
    commands = ([c for c, _ in refused] + ["isp 1"] + [c for c, _ in applied] +
                [c for c, _, _ in ranged] +
                ["get " + id_list(k, "KEY_BRIGHTNESS", "KEY_SATURATION", "KEY_MAX_SHUTTER"),
                 "quit"])
    rc, out, _ = env.shell(root, commands)
    check(rc == 1, "a piped session with refused commands ended with %d, not 1" % rc, out)
    got = blocks(out)
    check(len(got) == len(commands), "the session ran %d commands" % len(got), out)
    for (cmd, text), (_, why) in zip(got, refused):
        refused_once(cmd[:40], text)
        check("refused, nothing sent: " + why in text, "%r: no %r" % (cmd[:40], why), text)
    # Nothing reached the ISP for the refused texts: its last call is still one of the boot.
    isp_text = got[len(refused)][1]
    check("cmd=%d " % brightness not in isp_text and "cmd=99999" not in isp_text and
          "cmd=0 " not in isp_text, "a refused text reached the ISP", isp_text)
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
    for want in ["KEY_BRIGHTNESS (#) = -5", "KEY_SATURATION (#) = 300",
                 "KEY_MAX_SHUTTER (#) = 18"]:
        want = numbered(k, want)
        check(want in final, "the values sent are not held: no %r" % want, final)

    # Every command carried out: status 0.
    rc, out, _ = env.shell(root, ["set " + pairs(k, ("KEY_BRIGHTNESS", 50)), "quit"])
    check(rc == 0 and "ok: 1 pair applied" in out, "a clean session ended with %d" % rc, out)


def test_shell_lines(env, root):
    """Lines as people and scripts give them: blank lines of any white space, an unknown command
    named in one bounded line, an existing root that cannot boot, progress on turn, the usage."""
    huge = "x" * 1000000
    k = key_numbers(env)
    rc, out, err = env.shell(root, ["\v", "\f", " \v\f\t", "get\v" + id_list(k, "KEY_BRIGHTNESS"),
                                    huge, "turn", "quit"])
    check(rc == 1, "the session ended with %d, not 1 (one unknown command)" % rc, out + err)
    check(len(out) < 20000, "a 1 MB unknown command gave %d bytes of output" % len(out), out[:2000])
    got = blocks(out)
    # (The transcript's "> get\v(...)" is two lines to Python's splitlines.)
    check([c[:5] for c, _ in got] == ["get", "x" * 5, "turn", "quit"],
          "not the commands given: %r" % [c[:10] for c, _ in got], out[:2000])
    check(numbered(k, "KEY_BRIGHTNESS (#) = 55") in got[0][1], "get split at a vertical tab failed",
          out)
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


def test_shell_tty(env):
    """At a terminal: Tab completes commands and key names, the history is kept between
    sessions in the user's state folder, Ctrl-D ends the prompt's line and the session."""
    state = os.path.join(env.work, "state")
    k = key_numbers(env)
    shown = numbered(k, "KEY_BRIGHTNESS (#) = 55")
    value = b"(%d) = 55" % k["KEY_BRIGHTNESS"]
    rc, out = pty_session(env, [(b"sta\t\n", b"Type"), (b"get KEY_BRIGHTN\t\n", b"day/night"),
                                (b"\x04", value)], state)
    check(rc == 0, "the terminal session ended with %d" % rc, out)
    check("current scheme 0 of 4 user schemes" in out, "Tab did not complete \"status\"", out)
    check(shown in out, "Tab did not complete the key name", out)
    lines = out.replace("\r", "").split("\n")
    check("shutting down: uinit" in lines, "Ctrl-D left \"shutting down\" on the prompt's line",
          out[-300:])
    history = os.path.join(state, "imgctl", "history")
    check(os.path.isfile(history), "no history file in the state folder")
    with open(history, errors="replace") as f:
        kept = f.read().replace("\\040", " ")  # libedit's file writes blanks as \040
    check("get KEY_BRIGHTNESS" in kept, "the history lacks the command given", kept)

    # A second session finds the last command with the up arrow.
    rc, out = pty_session(env, [(b"\x1b[A\n", b"Type"), (b"quit\n", value)], state)
    check(rc == 0 and shown in out,
          "the history of the last session was not there (status %d)" % rc, out)


def huge(path, outside):
    with open(path, "wb") as f:
        f.truncate(64 * 1024 * 1024)  # sparse: costs no disk


def other_owner(path, outside):
    nobody = 65534
    os.chown(path, nobody, nobody)


# The hostile files: {name: (the board's file, how it is made, what the refusal says)}; outside
# is a copy of the example board's machineinfo.ini outside the board.
HOSTILE_FILES = {
    "zero": ("sync_fov.ini", lambda path, outside: os.symlink("/dev/zero", path),
             "symbolic link"),
    "fifo": ("Style.xml", lambda path, outside: os.mkfifo(path), "not a regular file"),
    "model_fifo": ("sensor.model", lambda path, outside: os.mkfifo(path), "not a regular file"),
    "huge": ("Style.xml", huge, "too large"),
    "outside": ("machineinfo.ini", lambda path, outside: os.symlink(outside, path),
                "symbolic link"),
    "owner": ("StyleDiversity.xml", other_owner, "owned by"),
}


@pytest.mark.parametrize("name", list(HOSTILE_FILES))
def test_hostile_boards(env, name):
    """Board files that are links, FIFOs, huge or someone else's are refused by name, at once,
    by every subcommand that lays a board, and no temporary root stays behind."""
    file, make, reason = HOSTILE_FILES[name]
    if name == "owner" and os.geteuid() != 0:
        pytest.skip("the other-owner case needs root to give a file away")
    outside = os.path.join(env.work, "outside.ini")
    with open(os.path.join(env.source, "examples", "board", "machineinfo.ini")) as f:
        open(outside, "w").write(f.read())

    reference = os.path.join(env.work, "reference")
    subprocess.run(["bash", "-c", '. scripts/lay-board.sh && lay_board "$0"', reference],
                   check=True, cwd=env.source, timeout=TIMEOUT)
    whole = files_below(reference)
    board = copy_board(env, "board_" + name)
    path = os.path.join(board, file)
    os.unlink(path)
    if make is huge or make is other_owner:
        shutil.copy(os.path.join(env.source, "examples", "board", file), path)
    make(path, outside)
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


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=lambda sig: sig.name)
def test_signal_cleanup(env, sig):
    """A shell ended by a signal removes its temporary root and dies of that signal."""
    env_vars = dict(os.environ, TMPDIR=env.work)
    env_vars.pop("IMGCTL_ROOT", None)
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


def test_lens(env, root):
    """The simulated lens moves with zoom steps and stops at its ends; out-of-range positions
    and day/night states the sensor never reports are refused."""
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
