"""imgctl update-check: the example board's saved settings (the user's values in scheme 1 of a
root booted on the old board) through updates made of changed copies of the board: a version
bump, a parameter added, one removed, a range narrowed; what the migration keeps, corrects,
drops and adds, key by key, in text and JSON, which saved values a boot without it would lose
(the exit status), and the root left byte for byte as it was."""
import json
import os
import re
import struct

import pytest

from imgctl_support import CONFIG, check, copy_board, files_below, key_numbers, numbered

# The user's values, in scheme 1, and the example board's factory values.
USER = {"KEY_BRIGHTNESS": 70, "KEY_MAX_GAIN": 90, "KEY_METER_AREA": 1}
FACTORY = {"KEY_BRIGHTNESS": 55, "KEY_MAX_GAIN": 60, "KEY_METER_AREA": 0}
# The style's KEY_MAX_GAIN item, and narrowed (by its item id).
GAIN_ITEM = '<item id="%d" value="60" type="slider" name="Maximum gain" min="0" max="100"/>'
NARROWED_GAIN_ITEM = '<item id="%d" value="60" type="slider" name="Maximum gain" min="0" max="80"/>'


def board_without_meter_area(env, name):
    """A copy of the example board whose style has no KEY_METER_AREA item."""
    item = re.compile(r'    <item id="%d".*?</item>\n' % key_numbers(env)["KEY_METER_AREA"], re.S)
    board = copy_board(env, name)
    path = os.path.join(board, "Style.xml")
    with open(path) as f:
        style = f.read()
    check(item.search(style) is not None, "the example style has no KEY_METER_AREA item")
    with open(path, "w") as f:
        f.write(item.sub("", style, count=1))
    return board


def saved_root(env, board, name="saved"):
    """A device root booted on the board, with the user's values set in scheme 1 and saved."""
    root = os.path.join(env.work, name)
    keys = key_numbers(env)
    pairs = "".join("(%d,%d)" % (keys[key], value) for key, value in USER.items()
                    if key != "KEY_METER_AREA" or "without-meter-area" not in board)
    rc, out, err = env.shell(root, ["scheme 1", "set " + pairs, "flush", "quit"], "--board",
                             board)
    check(rc == 0, "the saving session ended with %d" % rc, out + err)
    return root


def run_check(env, args):
    """update-check in text and in JSON: (exit status, text, document)."""
    rc, out, err = env.run(["update-check", *args])
    rc_json, out_json, err_json = env.run(["update-check", "--json", *args])
    check(rc in (0, 1), "update-check %s ended with %d" % (args, rc), out + err)
    check(rc_json == rc, "--json ended with %d, the text with %d" % (rc_json, rc), err_json)
    return rc, out, json.loads(out_json)


def changes(doc, scheme, kind):
    """{key: value or (old, new)} of a scheme's changes of a kind."""
    found = {}
    for change in doc["schemes"][scheme][kind]:
        found[change["key"]] = (change["old"], change["new"]) if "old" in change else \
            change["value"]
    return found


def version_file(value):
    return struct.pack("<I", value)


# (name, the old board's name or None for the example board, the new one's, whether the saved
#  version file says 7, then what scheme 1 shows and which user keys a boot without the migration
#  loses, by key name)
CASES = [
    ("version-bump", None, None, True,
     dict(corrected={}, dropped={}, new={},
          lost=["KEY_BRIGHTNESS", "KEY_MAX_GAIN", "KEY_METER_AREA"], check="other")),
    ("parameter-added", "without-meter-area", None, False,
     dict(corrected={}, dropped={}, new={"KEY_METER_AREA": 0},
          lost=["KEY_BRIGHTNESS", "KEY_MAX_GAIN"], check="match")),
    # Without the migration the longer saved file is read as far as the new layout goes: the
    # records before the removed one keep their keys, and the user's values are all before it.
    ("parameter-removed", None, "without-meter-area", False,
     dict(corrected={}, dropped={"KEY_METER_AREA": 1}, new={}, lost=[], check="match")),
    ("range-narrowed", None, "narrowed", False,
     dict(corrected={"KEY_MAX_GAIN": (90, 80)}, dropped={}, new={}, lost=[], check="match")),
]


@pytest.mark.parametrize("name,old,new,bump,want", CASES, ids=[c[0] for c in CASES])
def test_update_check_updates(env, name, old, new, bump, want):
    """Each update against the saved root: the schemes' changes key by key in text and JSON, the
    library's own account of each scheme beside them, what is lost without the migration and
    the exit status that follows; the root is not touched."""
    # The keys by their numbers, as the tool reports them.
    keys = key_numbers(env)
    gain = keys["KEY_MAX_GAIN"]
    want = dict(want, lost=[keys[key] for key in want["lost"]],
                **{kind: {keys[key]: v for key, v in want[kind].items()}
                   for kind in ("corrected", "dropped", "new")})
    user = {keys[key]: value for key, value in USER.items()}
    factory = {keys[key]: value for key, value in FACTORY.items()}
    boards = {None: os.path.join(env.source, "examples", "board"),
              "without-meter-area": board_without_meter_area(env, "without-meter-area")}
    boards["narrowed"] = copy_board(env, "narrowed", [("Style.xml", GAIN_ITEM % gain,
                                                       NARROWED_GAIN_ITEM % gain)])
    root = saved_root(env, boards[old])
    if bump:
        with open(os.path.join(root + CONFIG, "qxsversion.cfg"), "wb") as f:
            f.write(version_file(7))
    before = files_below(root)
    stamps = {p: os.stat(os.path.join(root, p)).st_mtime_ns for p in before}
    args = ["--from", boards[old], "--root", root] + (["--to", boards[new]] if new else [])
    rc, out, doc = run_check(env, args)
    check(files_below(root) == before and
          all(os.stat(os.path.join(root, p)).st_mtime_ns == t for p, t in stamps.items()),
          "update-check changed the root")

    check(rc == (1 if want["lost"] else 0), "%s: exit status %d" % (name, rc), out)
    check(doc["version"]["check"] == want["check"] and doc["version"]["library"] == 8 and
          doc["version"]["saved"] == (7 if bump else 8), "the version", json.dumps(doc["version"]))
    check(len(doc["schemes"]) == 4 and doc["root"] == root, "the schemes", json.dumps(doc)[:500])
    for kind in ("corrected", "dropped", "new"):
        check(changes(doc, 1, kind) == want[kind], "%s: scheme 1 %s %r" %
              (name, kind, changes(doc, 1, kind)), out)
    scheme1 = doc["schemes"][1]
    kept = changes(doc, 1, "kept")
    for key, value in user.items():
        if key not in want["dropped"] and key not in want["corrected"] and key in kept:
            check(kept[key] == value, "%s: the user's %d is not kept" % (name, key))
    check(sum(len(scheme1[k]) for k in ("kept", "corrected", "dropped")) ==
          doc["records"]["old"], "every saved record is accounted for")
    # The library's own account of each scheme is the comparison's.
    for scheme in doc["schemes"]:
        if scheme["source"] in ("migrated", "flash"):
            check(scheme["library"] == {"kept": len(scheme["kept"]),
                                        "corrected": len(scheme["corrected"]),
                                        "dropped": len(scheme["dropped"]),
                                        "added": len(scheme["new"])},
                  "scheme %d: the library counts otherwise" % scheme["scheme"],
                  json.dumps(scheme["library"]))
    if want["corrected"] or want["dropped"] or want["new"]:
        check(scheme1["source"] == "migrated" and any(
            "sensor1_1.cfg migrated onto the factory set" in r for r in scheme1["reports"]),
            "%s: the library's migration report" % name, json.dumps(scheme1["reports"]))
    # The other schemes hold the factory settings: nothing of theirs is lost.
    check({l["scheme"] for l in doc["lost_without_migration"]} <= {1}, "a factory value lost")
    lost = {l["key"]: (l["saved"], l["without"]) for l in doc["lost_without_migration"]}
    check(sorted(lost) == sorted(want["lost"]), "%s: lost %r" % (name, lost), out)
    for key in want["lost"]:
        check(lost[key] == (user[key], factory[key]), "%s: %d lost as %r" % (name, key,
                                                                           lost[key]))

    # The text says the same.
    check("version file: %d, this library writes 8: %s" %
          (7 if bump else 8, "a version change" if bump else "no version change") in out,
          "the version line", out)
    for key, (old_value, new_value) in want["corrected"].items():
        check(re.search(r"^  corrected \w+ \(%d\): %d -> %d$" % (key, old_value, new_value), out,
                        re.M), "no corrected line for %d" % key, out)
    for key, value in want["dropped"].items():
        check(re.search(r"^  dropped   \w+ \(%d\): %d$" % (key, value), out, re.M),
              "no dropped line for %d" % key, out)
    for key, value in want["new"].items():
        check(re.search(r"^  new       \w+ \(%d\): %d$" % (key, value), out, re.M),
              "no new line for %d" % key, out)
    if want["lost"]:
        check("without imgctl_keep_settings: %d saved values would be lost:" % len(want["lost"])
              in out, "the loss is not told", out)
        for key in want["lost"]:
            check(re.search(r"^  scheme 1 \w+ \(%d\): %d -> %d$" % (key, user[key],
                                                                   factory[key]), out, re.M),
                  "no lost line for %d" % key, out)
    else:
        check("without imgctl_keep_settings: no saved value would be lost" in out,
              "a loss is told", out)


def test_update_check_without_root(env):
    """Without --root the old board's factory settings are what is saved: a layout change shows
    (the removed parameter dropped in every scheme, the old factory value), nothing is lost."""
    keys = key_numbers(env)
    rc, out, doc = run_check(env, ["--from", os.path.join(env.source, "examples", "board"),
                                   "--to", board_without_meter_area(env, "without-meter-area")])
    check(rc == 0 and doc["root"] is None and not doc["lost_without_migration"],
          "exit status %d" % rc, out)
    check(doc["records"] == {"old": doc["records"]["new"] + 1, "new": doc["records"]["new"]},
          "the layouts", json.dumps(doc["records"]))
    for scheme in doc["schemes"]:
        check(scheme["dropped"] == [{"key": keys["KEY_METER_AREA"], "name": "KEY_METER_AREA",
                                     "value": 0, "user": False}] and not scheme["corrected"],
              "scheme %d: %r" % (scheme["scheme"], scheme["dropped"]))
    check(numbered(keys, "dropped   KEY_METER_AREA (#): 0 (the old factory value)") in out,
          "the text", out)


def test_update_check_refusals(env):
    """Usage errors and what cannot be checked end with 2, saying why; nothing is written to the
    root named."""
    board = os.path.join(env.source, "examples", "board")
    empty = os.path.join(env.work, "empty-root")
    os.makedirs(empty)
    broken = copy_board(env, "broken", [("Style.xml", "</", "<")])
    for args, says in [
            ([], "--from is required"),
            (["--from", os.path.join(env.work, "nowhere")], "--from"),
            (["--from", board, "--to", os.path.join(env.work, "nowhere")], "--to"),
            (["--from", board, "--channel", "0"], "--channel"),
            (["--from", board, "--root", empty], "no configuration folder"),
            (["--from", broken], "the old board"),
            (["--from", board, "--to", broken], "the new board")]:
        rc, out, err = env.run(["update-check", *args])
        check(rc == 2, "update-check %s ended with %d" % (args, rc), out + err)
        check(says in err, "update-check %s does not say %r" % (args, says), err)
    check(os.listdir(empty) == [], "the empty root was written to")
    # A root with a configuration folder but no scheme of the channel.
    os.makedirs(empty + CONFIG)
    rc, _, err = env.run(["update-check", "--from", board, "--root", empty])
    check(rc == 2 and "holds no saved scheme of camera channel 1" in err, "exit status %d" % rc,
          err)
