"""imgctl get, set and list: one command on a device root, without a shell. Values read and set
across processes on one root (a set is saved, as the shell's set and flush save it), the page's
items listed against the style text, the refusals with nothing sent or saved, values outside
their range, and a board whose style does not parse, refused by every command that boots one."""
import json
import os
import re
import shutil
import xml.etree.ElementTree as ET

import pytest

from imgctl_support import CONFIG, bounded, check, copy_board, key_numbers, temp_roots

SCHEME0 = CONFIG + "/sensor1_0.cfg"


def scheme_file(root):
    return os.path.join(root, SCHEME0[1:])


def saved_values(env, root):
    """{name: value} of scheme 0 as its file holds it (imgctl decode --json)."""
    rc, out, err = env.run(["decode", "--json", scheme_file(root)])
    check(rc == 0, "decode of %s ended with %d" % (SCHEME0, rc), err)
    return {r["name"]: r["value"] for r in json.loads(out)["records"]}


def told(err):
    """The tool's own lines on standard error (the library's reports go there too)."""
    return [line for line in err.splitlines() if line.startswith("imgctl ")]


def only_answer(out, pattern, what):
    """Standard output holds the answer's lines alone: every line matches the pattern."""
    lines = out.splitlines()
    check(lines and all(re.fullmatch(pattern, line) for line in lines),
          what + ": standard output holds more than the answer", out)
    return lines


def test_get_set_across_processes(env, root):
    """get on a temporary root prints the board's values and nothing else; set on a new root
    lays the board, applies and saves: the scheme file holds the values, and a later get, a
    later shell and a later set on the same root find them."""
    keys = key_numbers(env)
    rc, out, err = env.run(["get", "KEY_BRIGHTNESS", "saturation"])
    check(rc == 0, "get ended with %d" % rc, err)
    lines = only_answer(out, r"KEY_\w+ \(\d+\) = -?\d+", "get")
    check(lines == ["KEY_BRIGHTNESS (%d) = 55" % keys["KEY_BRIGHTNESS"],
                    "KEY_SATURATION (%d) = 55" % keys["KEY_SATURATION"]],
          "get did not print the board's values", out)
    check(not temp_roots(env), "get left %s" % temp_roots(env))

    rc, out, err = env.run(["set", "--root", root, "KEY_BRIGHTNESS=61", "Saturation=40"])
    check(rc == 0, "set ended with %d" % rc, err)
    check(out == "ok: 2 pairs applied to scheme 0\nok: scheme 0 saved to %s\n" % SCHEME0,
          "set did not say it applied and saved", out + err)
    saved = saved_values(env, root)
    check(saved["KEY_BRIGHTNESS"] == 61 and saved["KEY_SATURATION"] == 40,
          "the scheme file does not hold the values set", str(saved))

    rc, out, err = env.run(["get", "--root", root, "--json", "brightness", "KEY_SATURATION"])
    check(rc == 0, "get --json ended with %d" % rc, err)
    check(json.loads(out) == [
        {"name": "KEY_BRIGHTNESS", "key": keys["KEY_BRIGHTNESS"], "value": 61},
        {"name": "KEY_SATURATION", "key": keys["KEY_SATURATION"], "value": 40}],
        "a later get does not find the values set", out)
    rc, out, _ = env.shell(root, ["get KEY_BRIGHTNESS", "quit"])
    check(rc == 0 and "KEY_BRIGHTNESS (%d) = 61" % keys["KEY_BRIGHTNESS"] in out,
          "a later shell does not find the value set", out)

    # One pair goes by setParameter; an unchanged value is skipped, and saved all the same.
    rc, out, err = env.run(["set", "--root", root, "brightness=61"])
    check(rc == 0 and out.splitlines()[0] ==
          "ok: KEY_BRIGHTNESS (%d) = 61 in scheme 0 (unchanged, skipped)" % keys["KEY_BRIGHTNESS"],
          "an unchanged set: status %d" % rc, out + err)
    rc, out, err = env.run(["set", "--root", root, "KEY_BRIGHTNESS=%d" % 62])
    check(rc == 0 and saved_values(env, root)["KEY_BRIGHTNESS"] == 62,
          "a second set on the root was not saved (status %d)" % rc, out + err)


def test_list(env, root):
    """list names every item of the style text the page receives (imgctl style), in its order,
    with its control, range or options and default as the style gives them and the current
    value as get reads it; the text form has a line per item."""
    keys = key_numbers(env)
    rc, out, err = env.run(["set", "--root", root, "KEY_BRIGHTNESS=70"])
    check(rc == 0, "set ended with %d" % rc, out + err)
    rc, out, err = env.run(["list", "--root", root, "--json"])
    check(rc == 0, "list --json ended with %d" % rc, err)
    listed = json.loads(out)
    check(listed["channel"] == 1 and listed["scheme"] == 0, "the list's channel or scheme", out)
    items = listed["items"]

    rc, style_out, err = env.run(["style"])
    check(rc == 0, "style ended with %d" % rc, err)
    style = [e for e in ET.fromstring(style_out.encode()).iter() if e.get("id") is not None]
    check([i["key"] for i in items] == [int(e.get("id")) for e in style],
          "list does not hold the style's items in its order", out)
    names = {number: name for name, number in keys.items()}
    for item, element in zip(items, style):
        what = "item %s" % element.get("id")
        check(item["name"] == names.get(item["key"]), what + ": not named by the key table",
              str(item))
        check(item["label"] == (element.get("name") or ""), what + ": label", str(item))
        default = element.get("value")
        check(item["default"] == (int(default) if default is not None else None),
              what + ": default", str(item))
        options = [int(c.get("index")) for c in element if c.get("index") is not None and
                   c.get("id") is None]
        check([o["value"] for o in item["options"]] == options, what + ": options", str(item))
        if not options and element.get("type") == "slider":
            check(item["control"] == "slider" and item["min"] == int(element.get("min")) and
                  item["max"] == int(element.get("max")), what + ": range", str(item))

    by_name = {i["name"]: i for i in items}
    brightness = by_name["KEY_BRIGHTNESS"]
    check(brightness["control"] == "slider" and brightness["current"] == 70 and
          brightness["default"] == 55, "the brightness item", str(brightness))
    shutter = by_name["KEY_MAX_SHUTTER"]
    check(shutter["control"] == "select" and
          [o["value"] for o in shutter["options"]] == [1, 2, 4, 8, 16, 18, 33],
          "the maximum shutter's options are not the sensor's", str(shutter))
    wanted = ["KEY_BRIGHTNESS", "KEY_MAX_SHUTTER", "KEY_SCHEME_MODE"]
    rc, out, err = env.run(["get", "--root", root, "--json"] + wanted)
    check(rc == 0, "get ended with %d" % rc, err)
    for got in json.loads(out):
        check(by_name[got["name"]]["current"] == got["value"],
              "list and get differ on %s" % got["name"], out)

    rc, out, err = env.run(["list", "--root", root])
    check(rc == 0, "list ended with %d" % rc, err)
    lines = out.splitlines()
    check(lines[0].split() == ["name", "key", "control", "values", "default", "current", "label"]
          and len(lines) == len(items) + 1, "list: not a header and a line per item", out)
    row = [line.split() for line in lines if line.startswith("KEY_BRIGHTNESS ")]
    check(row and row[0][:7] == ["KEY_BRIGHTNESS", str(keys["KEY_BRIGHTNESS"]), "slider",
                                 "0..100", "step", "1", "55"] and row[0][7] == "70",
          "list: the brightness line", out)


# (what, arguments after the subcommand, status, what standard error says)
REFUSED = [
    ("unknown key", ["get", "KEY_NO_SUCH"], 1,
     'imgctl get: "KEY_NO_SUCH" is no key: give a name (KEY_BRIGHTNESS) or a number'),
    ("unknown key set", ["set", "KEY_NO_SUCH=1"], 1,
     'imgctl set: "KEY_NO_SUCH" is no key: give a name (KEY_BRIGHTNESS) or a number'),
    ("number outside the key table", ["set", "99999=1"], 1,
     'imgctl set: refused, nothing sent: 99999 is no key of the key table ("imgctl keys" lists '
     'them)'),
    ("bad value", ["set", "KEY_BRIGHTNESS=60", "KEY_SATURATION=lots"], 1,
     'imgctl set: "lots" is no 32-bit number'),
    ("value beyond 32 bits", ["set", "KEY_BRIGHTNESS=99999999999"], 1,
     'imgctl set: "99999999999" is no 32-bit number'),
    ("no value", ["set", "KEY_BRIGHTNESS"], 2, 'imgctl set: "KEY_BRIGHTNESS" is no KEY=VALUE'),
    ("no key", ["get"], 2, None),
    ("an extra word", ["list", "extra"], 2, None),
]


@pytest.mark.parametrize("what, args, status, says", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused(env, root, what, args, status, says):
    """A refused key or value: one line saying why, nothing on standard output, nothing sent or
    saved (the scheme file as it was), no temporary root left."""
    rc, out, err = env.run(["set", "--root", root, "KEY_BRIGHTNESS=50"])
    check(rc == 0, "the first set ended with %d" % rc, out + err)
    with open(scheme_file(root), "rb") as f:
        before = f.read()
    rc, out, err = env.run(args[:1] + ["--root", root] + args[1:])
    check(rc == status and out == "", "%s: status %d, not %d" % (what, rc, status), out + err)
    if says is not None:
        check(told(err) == [says], "%s: not the one line %r" % (what, says), err)
    with open(scheme_file(root), "rb") as f:
        check(f.read() == before, "%s: the scheme file changed" % what)
    check(not temp_roots(env), "%s left %s" % (what, temp_roots(env)))


def test_set_needs_root(env):
    """A set on a temporary root would be lost at exit: set without --root is a usage error."""
    rc, out, err = env.run(["set", "KEY_BRIGHTNESS=60"])
    check(rc == 2 and "--root" in err, "set without --root: status %d" % rc, out + err)


# (the value set, the warning it gets; None: none)
RANGED = [
    ("KEY_SATURATION=300", "KEY_SATURATION ({KEY_SATURATION}) = 300 is outside the style's range "
     "0..100; sent as the camera sends it"),
    ("brightness=-5", "KEY_BRIGHTNESS ({KEY_BRIGHTNESS}) = -5 is outside the style's range 0..100; "
     "sent as the camera sends it"),
    ("KEY_MAX_SHUTTER=1000", "KEY_MAX_SHUTTER ({KEY_MAX_SHUTTER}) = 1000 is not among the values "
     "the sensor allows (1 2 4 8 16 18 33); sent as the camera sends it"),
    ("KEY_MAX_SHUTTER=18", None),
]


def test_set_ranges(env, root):
    """A value outside the style's range or the sensor's allowed values is sent and saved, with
    one warning on standard error naming the range, as the shell warns of it; an allowed value
    gets none."""
    keys = key_numbers(env)
    for pair, warning in RANGED:
        rc, out, err = env.run(["set", "--root", root, pair])
        check(rc == 0 and out.startswith("ok: "), "%s: status %d" % (pair, rc), out + err)
        if warning is None:
            check(not told(err), "%s: warned of an allowed value" % pair, err)
        else:
            check(told(err) == ["imgctl set: warning: " + warning.format(**keys)],
                  "%s: not the one warning naming the range" % pair, err)
    saved = saved_values(env, root)
    check(saved["KEY_SATURATION"] == 300 and saved["KEY_BRIGHTNESS"] == -5 and
          saved["KEY_MAX_SHUTTER"] == 18, "the values sent were not saved", str(saved))


def boots(board, root):
    """Every subcommand that boots a controller on a board, as it is given one."""
    where = ["--board", board, "--root", root]
    return [["shell"] + where, ["serve", "--listen", "127.0.0.1:0"] + where,
            ["get", "KEY_BRIGHTNESS"] + where, ["set", "KEY_BRIGHTNESS=60"] + where,
            ["list"] + where]


@pytest.mark.parametrize("file, broken", [("Style.xml", "<Style><tab key=\"image\">"),
                                          ("StyleDiversity.xml", "<Diversity><rule")],
                         ids=["Style.xml", "StyleDiversity.xml"])
def test_unparsed_style(env, file, broken):
    """A board whose style document does not parse is refused by shell, serve, get, set and list
    as style and page refuse it: status 1 and the same one line naming the file, before anything
    boots, on a temporary root, a new one (not left behind) and an existing one (its file
    named)."""
    board = copy_board(env, "unparsed")
    with open(os.path.join(board, file), "w") as f:
        f.write(broken)
    rc, out, err = env.run(["style", "--board", board])
    check(rc == 1 and err.startswith("imgctl style: "), "style: status %d" % rc, out + err)
    refusal = err.splitlines()[0][len("imgctl style: "):]
    check(os.path.join(board, file) + " does not parse" in refusal, "style's refusal", err)

    new_root = os.path.join(env.work, "new-root")
    existing = os.path.join(env.work, "existing-root")
    rc, out, err = env.run(["get", "--root", existing, "KEY_BRIGHTNESS"])
    check(rc == 0, "the existing root's first boot ended with %d" % rc, err)
    device_file = os.path.join(existing, "hd1", "moduleConfig", "sensorConfig",
                               "styleDiversity" if file.startswith("StyleD") else "style", file)
    check(os.path.isfile(device_file), "the root holds no %s" % device_file)
    with open(device_file, "w") as f:
        f.write(broken)
    cases = [(args, refusal) for args in boots(board, new_root)]
    # On a temporary root (set takes none).
    cases += [([a for a in args if a not in ("--root", new_root)], refusal)
              for args in boots(board, new_root) if args[0] != "set"]
    cases += [(args, refusal.replace(os.path.join(board, file), device_file))
              for args in boots(board, existing)]
    for args, says in cases:
        rc, out, err = bounded(env, args, "quit\n")
        check(rc == 1 and out == "", "%s: status %d, not 1" % (args, rc), out + err)
        check(err.splitlines() == ["imgctl %s: %s" % (args[0], says)],
              "%s: not the one line %r" % (args, says), err)
        check(not os.path.exists(new_root), "%s left the new root behind" % args)
        check(not temp_roots(env), "%s left %s" % (args, temp_roots(env)))
    shutil.rmtree(existing)
