"""imgctl replay: a demo session of the shell recorded through the ISP call recorder
(libimgctl_isprec.so preloaded in front of the simulated ISP, as on a camera) and read back
(the listing, --json, --key, --since, the summary), driven into the simulator again (no
difference with the sensor model it was recorded with, the planted one with a model whose range
differs), journals written here byte by byte after docs/formats.md (every record decoded, the
failures summarised and drawn), hostile journals refused; and `imgctl serve --journal`, the recording shown read-only."""
import json
import os
import re
import struct
import xml.etree.ElementTree as ET
import zlib

import pytest

from imgctl_support import bounded, check, command_numbers, copy_board, key_numbers, numbered
from page_checks import (check_control, check_self_contained, parse_page, pruned_style,
                         shown_items)

# The recorder's journal (docs/formats.md).
MAGIC = b"IMGISPRJ"
HEADER = 128
CAPACITY = 64 * 1024
STAMP_BEGUN = 0xc2b2ae3d27d4eb4f
STAMP_DONE = 0x9e3779b97f4a7c15
NULL_VALUE, NOT_FORWARDED = 1, 2
SET, GET, RANGE, CORRECT, STATUS = 0, 1, 2, 3, 4
RANGE_SIZE = 276  # an ia_dynamic_params_attr_st


def words(*values, size=None):
    data = b"".join(struct.pack("<i", v) for v in values)
    return data + bytes((size or len(data)) - len(data))


def entry(position, cmd, opt, data_in, data_out=None, result=0, finished=True, flags=0,
          mono=10.0, wall=1767225600.0, channel=0, session=1, thread=100, duration=1500):
    """One entry's bytes at its stream position, padded to 8, with its stamps and CRCs."""
    data_out = b"" if data_out is None else data_out
    if not finished:
        data_out = b""
    size = 80 + len(data_in) + len(data_out)
    begun = struct.pack("<IIQqiIIIHHHH", size, session, int(mono * 1e9), int(wall * 1e9),
                        channel, cmd, opt, thread, len(data_in), len(data_out), flags, 0)
    done = struct.pack("<iIQ", result if finished else 0, 0, duration if finished else 0)
    crc_begun = zlib.crc32(begun + data_in)
    crc_done = zlib.crc32(done + data_out, crc_begun) if finished else 0
    stamp = position ^ (STAMP_DONE if finished else STAMP_BEGUN)
    raw = struct.pack("<QII", stamp, crc_done, crc_begun) + begun + done + data_in + data_out
    return raw + bytes(-len(raw) % 8)


def write_journal(path, calls, session=1):
    """A journal of the calls (keyword arguments of entry, without the position)."""
    ring = b""
    for call in calls:
        ring += entry(len(ring), **call)
    check(len(ring) <= CAPACITY, "the calls do not fit the ring")
    header = MAGIC + struct.pack("<IIQ", 1, HEADER, CAPACITY)
    header += struct.pack("<II", zlib.crc32(header), session)
    header += bytes(64 - len(header)) + struct.pack("<Q", len(ring))
    header += bytes(HEADER - len(header))
    with open(path, "wb") as f:
        f.write(header + ring + bytes(CAPACITY - len(ring)))
    return path


def preload_env(journal):
    """The environment that preloads the recorder in front of the simulated ISP and names its
    journal (IMGCTL_TEST_ISPREC and IMGCTL_TEST_ISPREC_VIA, from tests/tools/CMakeLists.txt)."""
    preload = os.environ.get("IMGCTL_TEST_ISPREC")
    check(preload, "IMGCTL_TEST_ISPREC names no recorder library: run through ctest")
    extra = {"IMGCTL_ISPREC_JOURNAL": journal}
    if os.environ.get("IMGCTL_TEST_ISPREC_VIA") == "qemu":
        extra["QEMU_SET_ENV"] = "LD_PRELOAD=" + preload
    else:
        extra["LD_PRELOAD"] = preload
    return extra


@pytest.fixture
def recorded(env):
    """The demo session (examples/demo.imgctl) on the example board, recorded through the
    recorder: the journal's path."""
    journal = os.path.join(env.work, "demo.journal")
    with open(os.path.join(env.source, "examples", "demo.imgctl")) as f:
        demo = f.read()
    rc, out, err = env.run(["shell", "--time", "07:30"], demo, extra_env=preload_env(journal))
    check(rc == 0, "the recorded demo session ended with %d" % rc, err + out)
    check("imgctl-isprec:" not in err, "the recorder complained", err)
    check(os.path.isfile(journal), "the recorder wrote no journal", err)
    return journal


def replay_json(env, *args):
    rc, out, err = env.run(["replay", "--json", *args])
    check(rc == 0, "replay --json %s ended with %d" % (" ".join(args), rc), err)
    return json.loads(out)


def test_replay_lists_a_recorded_session(env, recorded):
    """The demo's calls as the library made them at boot and per command: the dynamic list, the
    range records, the day/night records and the sets, by name with their values decoded; the
    JSON holds the same calls, --key and --since choose among them, the summary tells each key's
    sets and last value."""
    c = command_numbers(env)
    rc, out, err = env.run(["replay", recorded])
    check(rc == 0, "replay ended with %d" % rc, err)
    doc = replay_json(env, recorded)
    calls = doc["calls"]
    check(re.match(r"imgctl replay: .*: %d calls in 1 session, a ring of 1048576 bytes$" %
                   len(calls), out.splitlines()[0]) is not None, "the header line", out)
    check(doc["entries"] == len(calls) and doc["skipped_bytes"] == 0, "the journal is not whole",
          json.dumps(doc)[:2000])
    lines = out.splitlines()[1:1 + len(calls)]
    check(all(re.match(r"\s*\d+\.\d{6}  \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  s1 t\d+  ch0  ", l)
              for l in lines), "a call line without its clocks, session, thread and channel", out)
    for want in [
            "IA_CMD_DYNAMIC_PARAMS_CMDS_GET (#)  get -> cmd_cnt 4: KEY_MAX_SHUTTER (#), "
            "KEY_FIX_SHUTTER (#), KEY_IRIS_POSITION (#), KEY_AUTO_FOCUS_NEAR_LIMIT (#)",
            "KEY_MAX_SHUTTER (#)  range -> kind 0, default 8, min 1, max 33, items 1 2 4 8 16 "
            "18 33",
            "KEY_IRIS_POSITION (#)  range -> kind 1, default 256, min 256, max 25600",
            "KEY_BRIGHTNESS (#)  set 60",
            "KEY_SATURATION (#)  set 40",
            "KEY_BRIGHTNESS (#)  set 75",
            "IA_CMD_DN_STATE (#)  get -> 1"]:
        want = numbered(c, want)
        check(want in out, "no %r in the listing" % want, out)
    check(re.search(re.escape(numbered(c, "KEY_DTN_THR (#)")) +
                    r"  set \{d2n_thr \d+, n2d_thr \d+, dn_sensitivity \d+\}", out),
          "the day/night threshold record is not decoded", out)
    # The JSON's calls are the listing's, with the values as numbers and records.
    check(all(line.endswith("  %s (%d)  %s" % (c["name"], c["cmd"], c["text"]))
              for line, c in zip(lines, calls)), "the JSON's calls are not the listing's", out)
    ranges = [call for call in calls
              if call["cmd"] == c["KEY_MAX_SHUTTER"] and call["option"] == "range"]
    check(ranges and ranges[0]["out"] == {"kind": 0, "default": 8, "min": 1, "max": 33,
                                          "items_cnt": 7, "items": [1, 2, 4, 8, 16, 18, 33]},
          "the range record in JSON", json.dumps(ranges))
    brightness = [call["value"] for call in calls
                  if call["cmd"] == c["KEY_BRIGHTNESS"] and call["option"] == "set"]
    check(brightness[:4] == [55, 60, 75, 60], "the brightness sets: %r" % brightness)
    summary = {(s["channel"], s["cmd"]): s for s in doc["summary"]}
    ch0 = summary[(0, c["KEY_BRIGHTNESS"])]
    check(ch0["sets"] == len(brightness) and ch0["last_value"] == brightness[-1] and
          ch0["failures"] == 0, "the summary of KEY_BRIGHTNESS", json.dumps(ch0))
    check(re.search(r"^  ch0  %s  %d calls, %d sets, last value %d at \d+\.\d{6}, 0 failures$" %
                    (re.escape(numbered(c, "KEY_BRIGHTNESS (#)")), len(brightness),
                     len(brightness), brightness[-1]), out, re.M),
          "the summary line of KEY_BRIGHTNESS", out)

    # --key: the calls of these keys alone, their summary alone.
    chosen = replay_json(env, recorded, "--key", "brightness", "--key", "KEY_SATURATION",
                         "--key", "IA_CMD_DN_STATE")
    picked = {c["KEY_BRIGHTNESS"], c["KEY_SATURATION"], c["IA_CMD_DN_STATE"]}
    check([call for call in calls if call["cmd"] in picked] == chosen["calls"],
          "--key chose other calls", json.dumps(chosen["calls"])[:2000])
    check({s["cmd"] for s in chosen["summary"]} == picked, "--key's summary")
    # --since: monotonic seconds as listed, or the wall clock in UTC.
    k = len(calls) // 2
    while calls[k]["mono"] - calls[k - 1]["mono"] < 1e-5:
        k += 1
    middle = calls[k]
    since = replay_json(env, recorded, "--since",
                        "%.6f" % ((calls[k - 1]["mono"] + middle["mono"]) / 2))
    check(since["calls"] == calls[k:], "--since in monotonic seconds chose other calls")
    wall = middle["wall"][:19]
    since = replay_json(env, recorded, "--since", wall.replace("T", " "))
    check(since["calls"] == [c for c in calls if c["wall"][:19] >= wall] and since["calls"],
          "--since %s chose other calls" % wall)

    rc, _, err = env.run(["replay", recorded, "--key", "KEY_SCHEME_MODE"])
    check(rc == 2 and "never reaches the ISP" in err, "a key that is only stored: %d" % rc, err)
    rc, _, err = env.run(["replay", recorded, "--since", "yesterday"])
    check(rc == 2, "--since yesterday ended with %d" % rc, err)


def test_replay_drive(env, recorded):
    """Driven into the simulated ISP with the sensor model the session ran on, every call is
    answered as recorded (the day/night state the demo changed on the sensor taken from the
    recording); with a model whose range of KEY_MAX_SHUTTER differs, named by --model, by
    --board or by IMGCTL_SENSOR_MODEL, its range answers differ and nothing else."""
    c = command_numbers(env)
    rc, out, err = env.run(["replay", "--drive", recorded])
    check(rc == 0, "--drive on the recording model ended with %d" % rc, out + err)
    doc = json.loads(env.run(["replay", "--drive", "--json", recorded])[1])
    check(doc["differ"] == 0 and doc["compared"] == doc["driven"] > 100 and doc["readings"] >= 1,
          "--drive: %r" % {k: doc[k] for k in ("driven", "compared", "differ", "readings")})
    check(re.search(r"^\d+ calls driven: \d+ answered as recorded, 0 differ;", out, re.M),
          "the drive's totals", out)

    shutter = c["KEY_MAX_SHUTTER"]
    board = copy_board(env, "other-sensor", [
        ("sensor.model", "range %d kind=0 default=8 items=1,2,4,8,16,18,33" % shutter,
         "range %d kind=0 default=8 items=1,2,4,8" % shutter)])
    model = os.path.join(board, "sensor.model")
    for args, extra in [(["--model", model], None), (["--board", board], None),
                        ([], {"IMGCTL_SENSOR_MODEL": model})]:
        rc, out, err = env.run(["replay", "--drive", recorded, *args], extra_env=extra)
        check(rc == 1, "--drive with another range %s ended with %d" % (args or extra, rc),
              out + err)
        check("differs " in out and numbered(c, "KEY_MAX_SHUTTER (#)  range") in out and
              "simulator: rc=0, out kind 0, default 8, min 1, max 8, items 1 2 4 8" in out,
              "the difference is not named", out)
    doc = json.loads(env.run(["replay", "--drive", "--json", recorded, "--model", model])[1])
    check(doc["differ"] >= 1 and all(d["call"]["cmd"] == shutter and
                                     d["call"]["option"] == "range" for d in doc["differences"]),
          "other differences than the range", json.dumps(doc["differences"])[:2000])
    check(doc["differences"][0]["simulator"]["out"]["items"] == [1, 2, 4, 8] and
          doc["differences"][0]["recorded"]["out"]["items"] == [1, 2, 4, 8, 16, 18, 33],
          "the answers compared", json.dumps(doc["differences"][0]))
    # --key compares that key's calls alone, driving all of them.
    rc, out, _ = env.run(["replay", "--drive", recorded, "--model", model, "--key", "brightness"])
    check(rc == 0 and "differs " not in out, "--key brightness with the other range: %d" % rc,
          out)


def hand_made(c):
    """A hand-made session: each record kind, a failure, an unfinished call and one that reached
    no ISP library, on two channels; c is command_numbers."""
    brightness = c["KEY_BRIGHTNESS"]
    return [
        dict(cmd=c["IA_CMD_DYNAMIC_PARAMS_CMDS_GET"], opt=GET, data_in=words(0, size=68),
             data_out=words(2, c["KEY_MAX_SHUTTER"], c["KEY_AUTO_FOCUS_NEAR_LIMIT"], size=68),
             mono=10.0),
        dict(cmd=c["KEY_FIX_SHUTTER"], opt=RANGE, data_in=bytes(RANGE_SIZE),
             data_out=words(0, 100, 50, 200, 3, 50, 100, 200, size=RANGE_SIZE), mono=10.1),
        dict(cmd=brightness, opt=SET, data_in=words(60), data_out=words(60), mono=11.0),
        dict(cmd=brightness, opt=SET, data_in=words(75), data_out=words(75), result=-5,
             mono=12.0),
        dict(cmd=c["KEY_NTD_THR"], opt=SET, data_in=words(30, 70, 3), data_out=words(30, 70, 3),
             mono=12.5),
        dict(cmd=c["KEY_NTD_H"], opt=SET, data_in=words(18, 0, 6, 30),
             data_out=words(18, 0, 6, 30), mono=12.6),
        dict(cmd=c["IA_CMD_SENSOR_CHECK"], opt=GET, data_in=words(1, 2, 3, 0),
             data_out=words(1, 2, 3, 9), mono=12.7),
        dict(cmd=c["IA_CMD_VERSION_TEXT"], opt=GET, data_in=bytes(50),
             data_out=b"MOD-1.2.3" + bytes(41), mono=12.8),
        dict(cmd=c["KEY_MAX_SHUTTER"], opt=CORRECT, data_in=words(20), data_out=words(18),
             mono=13.0),
        dict(cmd=brightness, opt=SET, data_in=words(40), data_out=words(40), mono=14.0,
             channel=1),
        dict(cmd=c["KEY_SATURATION"], opt=SET, data_in=words(40), data_out=words(40), result=-1,
             flags=NOT_FORWARDED, mono=14.5),
        dict(cmd=brightness, opt=GET, data_in=b"", data_out=b"", result=-1, flags=NULL_VALUE,
             mono=15.0),
        dict(cmd=brightness, opt=SET, data_in=words(45), finished=False, mono=16.0),
    ]


def test_replay_decodes_every_record(env):
    """A journal written here after docs/formats.md: each record kind decoded in the listing and
    in JSON, the failures (a refused set, a call that reached no ISP library, a null value)
    marked and summarised, the unfinished call said so, two channels apart; the timeline has a
    row per set key and channel with the values set and a red mark per failure."""
    c = command_numbers(env)
    journal = write_journal(os.path.join(env.work, "hand.journal"), hand_made(c))
    svg = os.path.join(env.work, "timeline.svg")
    rc, out, err = env.run(["replay", journal, "--svg", svg])
    check(rc == 0, "replay ended with %d" % rc, err)
    for want in [
            "IA_CMD_DYNAMIC_PARAMS_CMDS_GET (#)  get -> cmd_cnt 2: KEY_MAX_SHUTTER (#), "
            "KEY_AUTO_FOCUS_NEAR_LIMIT (#)",
            "KEY_FIX_SHUTTER (#)  range -> kind 0, default 100, min 50, max 200, items 50 100 200",
            "ch0  KEY_BRIGHTNESS (#)  set 60\n",
            "ch0  KEY_BRIGHTNESS (#)  set 75 FAILED rc=-5\n",
            "KEY_NTD_THR (#)  set {d2n_thr 30, n2d_thr 70, dn_sensitivity 3}",
            "KEY_NTD_H (#)  set {d2n_hour 18, d2n_min 0, n2d_hour 6, n2d_min 30}",
            "IA_CMD_SENSOR_CHECK (#)  get -> {arg0 1, arg1 2, arg2 3, answer 9}",
            "IA_CMD_VERSION_TEXT (#)  get -> \"MOD-1.2.3\"",
            "KEY_MAX_SHUTTER (#)  correct 20 -> 18",
            "ch1  KEY_BRIGHTNESS (#)  set 40\n",
            "KEY_SATURATION (#)  set 40 FAILED (no ISP library)",
            "KEY_BRIGHTNESS (#)  get (null value) FAILED rc=-1",
            "KEY_BRIGHTNESS (#)  set 45 (unfinished)"]:
        want = numbered(c, want)
        check(want in out, "no %r in the listing" % want, out)
    doc = replay_json(env, journal)
    by_cmd = {(call["cmd"], call["option"]): call for call in doc["calls"]}
    threshold = by_cmd[(c["KEY_NTD_THR"], "set")]
    check(threshold["in"] == {"d2n_thr": 30, "n2d_thr": 70, "dn_sensitivity": 3} and
          threshold["value"] == 70, "the threshold record's value is its own field",
          json.dumps(threshold))
    check(by_cmd[(c["KEY_NTD_H"], "set")]["value"] == 6, "KEY_NTD_H's value is n2d_hour")
    check(by_cmd[(c["IA_CMD_DYNAMIC_PARAMS_CMDS_GET"], "get")]["out"]["cmds"] ==
          [{"cmd": c[name], "name": name}
           for name in ("KEY_MAX_SHUTTER", "KEY_AUTO_FOCUS_NEAR_LIMIT")],
          "the command list in JSON")
    check(by_cmd[(c["IA_CMD_VERSION_TEXT"], "get")]["out"] == "MOD-1.2.3",
          "the version text in JSON")
    unfinished = doc["calls"][-1]
    check(unfinished["finished"] is False and unfinished["result"] is None and
          unfinished["out"] is None, "the unfinished call in JSON", json.dumps(unfinished))
    summary = {(s["channel"], s["cmd"]): s for s in doc["summary"]}
    brightness, saturation = c["KEY_BRIGHTNESS"], c["KEY_SATURATION"]
    ch0 = summary[(0, brightness)]
    check(ch0["sets"] == 3 and ch0["failures"] == 2 and ch0["set_failures"] == 1 and
          ch0["last_value"] == 60 and ch0["last_failure"]["result"] == -1,
          "the summary of channel 0's KEY_BRIGHTNESS", json.dumps(ch0))
    check(summary[(1, brightness)]["last_value"] == 40 and
          summary[(0, saturation)]["last_value"] is None and
          summary[(0, saturation)]["failures"] == 1, "the other channel and the unforwarded set")

    tree = ET.parse(svg).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    check(tree.tag == ns + "svg" and tree.get("role") == "img", "not an svg picture", tree.tag)
    labels = [t.text for t in tree.iter(ns + "text")]
    for row in ["KEY_BRIGHTNESS ch0", "KEY_BRIGHTNESS ch1", "KEY_NTD_THR ch0", "KEY_NTD_H ch0",
                "KEY_SATURATION ch0"]:
        check(row in labels, "no row %r in the timeline" % row, str(labels))
    check("KEY_FIX_SHUTTER ch0" not in labels, "a row for a key that was only read")
    failures = [l.find(ns + "title").text for l in tree.iter(ns + "line")
                if l.get("class") == "failure"]
    check(len(failures) == 3 and any("set 75 FAILED rc=-5" in f for f in failures),
          "the failures marked: %r" % failures)
    bars = [r.find(ns + "title").text for r in tree.iter(ns + "rect")]
    check(any(b.endswith(" s: 60") for b in bars) and any(b.endswith(" s: 70") for b in bars),
          "the values set are not drawn: %r" % bars)


def test_replay_refuses_hostile_journals(env):
    """What is no whole journal is refused with one line that says why and exit status 1, never a
    crash or a wait: a missing file, an empty one, garbage, a header alone, a damaged header, a
    file larger than any journal, a FIFO and a folder. A journal whose entries are damaged is
    read for what is whole."""
    c = command_numbers(env)
    good = write_journal(os.path.join(env.work, "good.journal"), hand_made(c)[:3])
    with open(good, "rb") as f:
        data = f.read()
    cases = {"empty": b"", "garbage": os.urandom(4096), "header-only": data[:HEADER],
             "cut": data[:HEADER + 1000],
             "damaged-header": data[:16] + b"\xff" + data[17:]}
    paths = {}
    for name, content in cases.items():
        paths[name] = os.path.join(env.work, name + ".journal")
        with open(paths[name], "wb") as f:
            f.write(content)
    paths["huge"] = os.path.join(env.work, "huge.journal")
    with open(paths["huge"], "wb") as f:
        f.truncate(HEADER + 64 * 1024 * 1024 + 1)
    paths["fifo"] = os.path.join(env.work, "fifo.journal")
    os.mkfifo(paths["fifo"])
    paths["folder"] = env.work
    paths["missing"] = os.path.join(env.work, "missing.journal")
    says = {"empty": "shorter than a journal's header", "garbage": "not an ISP call journal",
            "header-only": "cut short", "cut": "cut short", "damaged-header": "damaged",
            "huge": "larger than any journal", "fifo": "not a regular file",
            "folder": "not a regular file", "missing": "cannot open"}
    for name, path in paths.items():
        # serve --journal refuses it as replay does, before it listens or lays out a page.
        for args in (["replay", path], ["replay", path, "--drive"], ["replay", path, "--json"],
                     ["serve", "--journal", path, "--listen", "127.0.0.1:0"]):
            rc, out, err = bounded(env, args)
            check(rc == 1, "%s %s: exit status %d" % (name, args, rc), err)
            lines = err.strip().splitlines()
            check(len(lines) == 1 and lines[0].startswith("imgctl %s: " % args[0]) and
                  says[name] in lines[0], "%s %s: the refusal %r" % (name, args, err), err)
            check(out == "", "%s: output beside the refusal" % name, out)
    # Damaged entries are skipped, the whole ones read.
    damaged = bytearray(data)
    damaged[HEADER + 20] ^= 0xff  # the first entry's CRC no longer matches
    path = os.path.join(env.work, "damaged-entry.journal")
    with open(path, "wb") as f:
        f.write(bytes(damaged))
    doc = replay_json(env, path)
    check(len(doc["calls"]) == 2 and doc["skipped_bytes"] > 0 and
          doc["calls"][0]["cmd"] == c["KEY_FIX_SHUTTER"], "the damaged entry",
          json.dumps(doc)[:1000])


def recorded_values(doc, channel):
    """{key: value} each key last held in replay --json's calls on an ISP channel: a set's value
    once it succeeded, or the word a successful get answered."""
    values = {}
    for call in doc["calls"]:
        if (call["channel"] != channel or call["key"] is None or not call["finished"] or
                call["failed"]):
            continue
        if call["option"] == "set" and call["value"] is not None:
            values[call["key"]] = call["value"]
        elif call["option"] == "get" and isinstance(call["out"], int):
            values[call["key"]] = call["out"]
    return values


def served_pairs(server, path="/api/parameters/all"):
    answer = server.json("GET", path)
    return answer["result"], {int(k): int(v) for k, v in
                              re.findall(r"\((-?\d+),(-?\d+)\)", answer["pairs"])}


def test_serve_journal_shows_the_recording_read_only(env, recorded, served):
    """serve --journal on the recorded demo: every read answers the value each key last held in
    the journal, the page holds those values with every control disabled, no script and no
    button, and says it shows that recording (path, entries, time span); every change is refused
    and changes nothing. A hand-made journal gives each channel its own last good value (a
    failed, an unfinished and an unforwarded set left out, a day/night record's own field)."""
    keys = key_numbers(env)
    doc = replay_json(env, recorded)
    want = recorded_values(doc, 0)
    check(keys["KEY_BRIGHTNESS"] in want, "the demo recorded no brightness", json.dumps(want))
    server = served(None, extra=["--journal", recorded])
    result, held = served_pairs(server)
    check(result is True and held == want, "the served values are not the journal's last ones",
          "served %r\njournal %r" % (held, want))
    brightness, saturation = keys["KEY_BRIGHTNESS"], keys["KEY_SATURATION"]
    answer = server.json("GET", "/api/parameters?keys=%d,%d" % (brightness, saturation))
    check(answer["result"] is True and answer["pairs"] == "(%d,%d)(%d,%d)" % (
        brightness, want[brightness], saturation, want[saturation]), "the keys read", str(answer))
    info = server.json("GET", "/api/info")
    check(info["readOnly"] is True and info["recording"]["entries"] == len(doc["calls"]) and
          info["recording"]["journal"] == recorded, "the info of the recording", str(info))

    # Every change is refused, one line each, and nothing moves.
    for path, body in [("/api/parameters", "(%d,70)" % brightness), ("/api/scheme", "1"),
                       ("/api/param-mode", "0"), ("/api/mode", "0"), ("/api/flush", ""),
                       ("/api/restore", str(brightness)), ("/api/reset/last", ""),
                       ("/api/reset/factory", "")]:
        status, _, text = server.call("POST", path, body)
        check(status == 403 and text.count("\n") == 1 and "read-only" in json.loads(text)["error"],
              "POST %s on a recording: %d" % (path, status), text)
    check(served_pairs(server)[1] == want, "a refused change moved a value")

    page = server.call("GET", "/")[2]
    note = re.search(r'<p class="note" id="recording">([^<]*)</p>', page)
    check(note is not None and "read-only" in note.group(1) and recorded in note.group(1) and
          "%d entries" % len(doc["calls"]) in note.group(1) and
          doc["calls"][0]["wall"] in note.group(1) and doc["calls"][-1]["wall"] in note.group(1),
          "the page's note of the recording", note.group(0) if note else page[:2000])
    controls = re.findall(r"<(?:input|select|button)\b[^>]*>", page)
    check(controls and all(" disabled" in c for c in controls),
          "a control of the recording's page is not disabled",
          "\n".join(c for c in controls if " disabled" not in c))
    parsed = parse_page(page)
    check_self_contained(parsed, page)
    check(not parsed.buttons and not parsed.schemes, "the recording's page offers Save, a reset "
          "or a scheme switch: %s %s" % (parsed.buttons, parsed.schemes))
    # Each item of the example board's style: the recorded value in its control, or marked as
    # not in the recording.
    items = {item.get("id"): item for tab in pruned_style(env, os.path.join("examples", "board"))
             for item, _ in shown_items(tab)}
    marks = dict(re.findall(r'id="(i\d+)-recorded">([^<]*)<', page))
    rows = [row for _, tab_rows in parsed.tabs for row in tab_rows]
    check(rows and len(marks) == len(rows), "a row without its mark", str(marks))
    for row in rows:
        control = row["controls"][0]
        key = int(control["key"])
        check(marks.get(control["id"]) == ("recorded" if key in want else "not in the recording"),
              "item %s is marked %r" % (row["id"], marks.get(control["id"])))
        if key in want:
            check_control("item %s: " % row["id"], row, items[row["id"]], want[key], True)
    check(any(int(r["controls"][0]["key"]) == brightness for r in rows),
          "no brightness on the recording's page")
    server.stop()

    hand = write_journal(os.path.join(env.work, "hand.journal"),
                         hand_made(command_numbers(env)))
    for channel, expected in [(1, {brightness: 60, keys["KEY_NTD_THR"]: 70,
                                   keys["KEY_NTD_H"]: 6}),
                              (2, {brightness: 40})]:
        server = served(None, extra=["--journal", hand, "--channel", str(channel)])
        check(served_pairs(server)[1] == expected, "channel %d of the hand-made journal: %r" % (
            channel, served_pairs(server)[1]))
        answer = server.json("GET", "/api/parameters?keys=%d,%d" % (brightness, saturation))
        check(answer["result"] is False and answer["pairs"] == "(%d,%d)" % (
            brightness, expected[brightness]), "a key the recording lacks", str(answer))
        server.stop()

    # A recording is served without a device root.
    rc, _, err = env.run(["serve", "--journal", hand, "--root", env.work])
    check(rc == 2 and "--root" in err, "--journal with --root: %d" % rc, err)
