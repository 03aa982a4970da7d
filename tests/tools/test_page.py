"""imgctl style and imgctl page: the style text of a board and its settings page as one
self-contained file: the style's flags, hostile names, a comparison with another board, and
style documents that do not parse. (The page in a real browser: test_browser.py.)"""
import os
import xml.etree.ElementTree as ET

import pytest

from imgctl_support import check, command_numbers, copy_board, item_ids, key_numbers
from page_checks import (banner_kinds, check_pruned_absent, check_self_contained,
                         check_static_page, parse_page)


def test_style(env):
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


@pytest.mark.parametrize("file, broken", [("Style.xml", "<Style><tab key=\"image\">"),
                                          ("StyleDiversity.xml", "<Diversity><rule")],
                         ids=["Style.xml", "StyleDiversity.xml"])
def test_style_unparsed(env, file, broken):
    """A board whose style documents do not parse: style and page refuse it with one line
    naming the file, status 1, and leave no temporary root."""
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


def test_page(env):
    """The example board's page: the pruned style as getUIStyleFile gives it, with the current
    scheme's values, a static copy that runs nothing and needs nothing outside it, without a
    banner of fallbacks; standard output and -o give the same page; a boot on a failing ISP
    shows the banner."""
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

    # A boot that falls back says so on the static copy too: an ISP that fails every brightness
    # set leaves the first apply incomplete.
    rc, out, err = env.run(["page", "--board", board], extra_env={
        "IMGCTL_ISP_FAULTS": "%d:0=-5" % key_numbers(env)["KEY_BRIGHTNESS"]})
    check(rc == 0, "page on a failing ISP ended with %d: %s" % (rc, err))
    faulty = parse_page(out)
    check(banner_kinds(faulty) == ["incomplete"] and faulty.banner["items"] and
          "KEY_BRIGHTNESS" in faulty.banner["items"][0][1],
          "the static page of a failing ISP: %s" % faulty.banner)


def test_page_flags(env):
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


def test_page_escape(env):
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


def test_page_diff(env):
    """--diff-board marks what differs: another sensor model changes the allowed values of
    the items whose ranges differ; a module without a lens loses the lens tab."""
    board = os.path.join(env.source, "examples", "board")
    c = command_numbers(env)
    dynamic = "dynamic %d %d %d" % (c["KEY_MAX_SHUTTER"], c["KEY_FIX_SHUTTER"],
                                    c["KEY_IRIS_POSITION"])
    other = copy_board(env, "other-sensor", [
        ("sensor.model", "%s %d" % (dynamic, c["KEY_AUTO_FOCUS_NEAR_LIMIT"]), dynamic),
        ("sensor.model", "range %d kind=0 default=8 items=1,2,4,8,16,18,33" % c["KEY_MAX_SHUTTER"],
         "range %d kind=0 default=4 items=1,2,4,8" % c["KEY_MAX_SHUTTER"])])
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
