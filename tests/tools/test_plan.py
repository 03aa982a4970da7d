"""imgctl plan: the day of a channel as the scheduler runs it, as text, SVG and JSON, a window
for a scheme the board lacks, and the day that the settings page embeds."""
import json
import os
import re
import xml.etree.ElementTree as ET

from imgctl_support import check


PLAN_WINDOWS = ["--window", "0=08:00-12:00", "--window", "1=12:00-20:00",
                "--window", "2=22:00-06:00"]


def test_plan(env):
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

    # A window for a scheme the board lacks is a usage error known once the board is booted (the
    # malformed options are test_usage.py's).
    rc, out, err = env.run(["plan", "--window", "7=01:00-02:00"])
    check(rc == 2 and out == "" and err.splitlines() ==
          ["imgctl plan: --window 7=01:00-02:00: the board has user schemes 0 to 3"],
          "plan --window 7=...: not one usage error naming the schemes (%d)" % rc, out + err)

    rc, out, err = env.run(["page"])
    check(rc == 0, "page ended with %d" % rc, err)
    m = re.search(r'<section [^>]*id="plan"[^>]*>(.*?)</section>', out, re.S)
    check(m is not None and "<svg" in m.group(1) and "role=\"img\"" in m.group(1),
          "the page does not embed the day", out[:2000])
