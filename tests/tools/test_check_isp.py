"""imgctl check-isp: the simulated ISP passes every check; the fake ISP libraries built with one
fault each fail the check that names it; libraries that cannot be checked are refused; one that
crashes, aborts or hangs in a call fails, and the checks before it are reported."""
import json
import os
import re

import pytest

from imgctl_support import Fail, check, command_numbers, key_uses, numbered


CHECK_LINE = re.compile(r"^(PASS|FAIL|WARN) ([^:]+): (.+)$")
TOTALS = re.compile(r"^(\d+) checks, (\d+) passed, (\d+) failed, (\d+) warnings$")
# The uses of the key table (its use column) whose keys reach the ISP with their row's command.
ISP_USES = {"Setting", "DayNight", "Action"}
IA_CMD_OPT_GET = 1  # the get option of ia_ioctrl_v2
# The day/night commands whose value is a record.
DN_RECORDS = {"IA_CMD_DTN_THR", "IA_CMD_NTD_THR", "IA_CMD_DN_SENSITIVITY", "IA_CMD_DTN_H",
              "IA_CMD_DTN_M", "IA_CMD_NTD_H", "IA_CMD_NTD_M"}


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


def test_check_isp_sim(env):
    """The simulated ISP imgctl is linked with passes every check, one line per check and per
    ISP command of the key table; the ISP is left as it was found, on the channel asked for."""
    c = command_numbers(env)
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
    check(numbered(c, "cmd_cnt 4: KEY_MAX_SHUTTER (#), KEY_FIX_SHUTTER (#), KEY_IRIS_POSITION (#), "
                      "KEY_AUTO_FOCUS_NEAR_LIMIT (#)") in results["dynamic-list"][1], "the list",
          out)
    check("kind 0, default 8, 7 allowed values: 1 2 4 8 16 18 33"
          in results[numbered(c, "range KEY_MAX_SHUTTER (#)")][1], "the range of KEY_MAX_SHUTTER",
          out)
    check('"EXAMPLE-IMX385-2.4.1"' in results["version-text"][1], "the version text", out)
    for name in ("KEY_MAX_SHUTTER", "KEY_FIX_SHUTTER", "KEY_IRIS_POSITION",
                 "KEY_AUTO_FOCUS_NEAR_LIMIT"):
        check(any(n.startswith("correct ") and n.endswith("(%d)" % c[name]) for n in results),
              "no correction check for %s" % name, out)

    # Every ISP command the key table sends has its line: a round trip for a setting, a read
    # for a user action, a record round trip for the day/night records.
    rc, keys_out, _ = env.run(["keys", "--json"])
    rows = json.loads(keys_out)
    uses = key_uses(env)
    check(set(uses) == {r["name"] for r in rows}, "the key table's uses name other keys than keys")
    dn_records = {c[name] for name in DN_RECORDS}
    commands = {}
    for row in rows:
        if uses[row["name"]] in ISP_USES:
            commands.setdefault(row["cmd"], row)
    for cmd, row in commands.items():
        kind = ("record" if cmd in dn_records else
                "read" if uses[row["name"]] == "Action" else "roundtrip")
        check(any(n.startswith(kind + " ") and n.endswith("(%d)" % cmd) for n in results),
              "no %s check for the ISP command %d (%s)" % (kind, cmd, row["name"]), out)
    check(results[numbered(c, "roundtrip KEY_BRIGHTNESS (#)")][1].startswith(
              "read 0; set 1, read back 1"),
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


@pytest.mark.parametrize("fault", list(FAULTS))
def test_check_isp_faults(env, fake_isps, fault):
    """The fake ISP passes as it is; built with one fault it fails, naming the fault."""
    must, may = FAULTS[fault]
    check(fault in fake_isps, "no fake ISP library for %s" % fault)
    rc, out, err = env.run(["check-isp", "--json", "--lib", fake_isps[fault]])
    what = "%s: " % fault
    check(err == "", what + "messages on standard error", err)
    doc = json.loads(out)
    failed = {c["name"]: c["reason"] for c in doc["checks"] if c["status"] == "FAIL"}
    warned = [c["name"] for c in doc["checks"] if c["status"] == "WARN"]
    check(rc == (1 if must else 0), what + "exit status %d" % rc, out)
    check(doc["library"] == os.path.realpath(fake_isps[fault]), what + "not the library's symbol",
          out)
    check(not warned, what + "warnings %s" % warned, out)
    for name, reason in must.items():
        check(name in failed, what + "the check %s did not fail" % name, out)
        check(reason in failed[name], what + "%s does not say %r" % (name, reason), out)
    unexpected = set(failed) - set(must) - may
    check(not unexpected, what + "checks failed besides: %s" % sorted(unexpected), out)
    check(doc["totals"]["failed"] == len(failed), what + "failed total", out)


def test_check_isp_faults_text(env, fake_isps):
    """The text form: the line names the fault, the totals count it."""
    rc, results, totals, out = check_isp_text(env, ["--lib", fake_isps["default_outside"]])
    check(rc == 1 and totals[2] == 1 and totals[3] == 0, "default_outside in text form", out)
    check(results["range KEY_FIX_SHUTTER (50)"][0] == "FAIL", "the range line", out)
    check("FAIL range KEY_FIX_SHUTTER (50): the default 400 is not among its allowed values"
          in out, "the range line's text", out)


def test_check_isp_refusals(env, fake_isps, no_isp):
    """Libraries that cannot be checked: one line that says why, status 1 (a --lib that names
    no file is a usage error, test_usage.py's). A library that crashes fails, after the lines of
    the checks before and a line naming the call."""
    text = os.path.join(env.work, "not-a-library.so")
    with open(text, "w") as f:
        f.write("not a library\n")
    for lib, reason in [(text, "cannot load"),
                        (no_isp, "provides no ia_ioctrl_v2")]:
        rc, out, err = env.run(["check-isp", "--lib", lib])
        check(rc == 1, "%s: status %d, not 1" % (lib, rc), out + err)
        check(out == "" and len(err.splitlines()) == 1 and reason in err,
              "%s: not one line saying %r" % (lib, reason), out + err)

    rc, out, err = env.run(["check-isp", "--lib", fake_isps["crash"]], cwd=env.work,
                           no_core=True)
    check(rc == 1, "the crashing library: status %d" % rc, out + err)
    check("imgctl check-isp: the process crashed (SIGSEGV at address 0x10)" in err and
          "the get of KEY_GAMMA (2528)" in err, "the crash does not name the call", err)
    # The lines of the checks that ended before it are out, then the crash's line and the totals.
    lines = out.splitlines()
    check(lines[-3].startswith("PASS roundtrip ") and "PASS dynamic-list: " in out and
          lines[-2].startswith("FAIL crash: the process crashed (SIGSEGV)") and
          TOTALS.match(lines[-1]), "the checks before the crash are not reported", out)


# The call the fake ISP's crash, abort and hang are in.
GAMMA = ("ia_ioctrl_v2(0, 2528, %d, record of 4 bytes): the get of KEY_GAMMA (2528)" %
         IA_CMD_OPT_GET)


@pytest.mark.parametrize("fault, says", [("crash", "crashed (SIGSEGV)"),
                                         ("abort", "crashed (SIGABRT)"),
                                         ("hang", "did not answer within 1 s")],
                         ids=["crash", "abort", "hang"])
def test_check_isp_survives(env, fake_isps, fault, says):
    """The checks run in a child process: a library that crashes, aborts or hangs in a call
    becomes a FAIL line naming the call, after the lines of the checks before it; the JSON stays
    one valid document, the text ends with its totals, and the status is 1."""
    what = "%s: " % fault
    rc, out, err = env.run(["check-isp", "--json", "--call-timeout", "1", "--lib",
                            fake_isps[fault]], cwd=env.work, no_core=True)
    check(rc == 1, what + "status %d, not 1" % rc, out + err)
    try:
        doc = json.loads(out)
    except ValueError as e:
        raise Fail(what + "not one JSON document: %s" % e + "\n" + out + err)
    checks = doc["checks"]
    check(any(c["status"] == "PASS" and c["name"] == "dynamic-list" for c in checks),
          what + "the checks before it are not reported", out)
    last = checks[-1]
    check(last["status"] == "FAIL" and says in last["reason"] and GAMMA in last["reason"],
          what + "the last check does not name the call", out)
    check(doc["totals"]["failed"] == sum(1 for c in checks if c["status"] == "FAIL") and
          doc["totals"]["checks"] == len(checks), what + "totals", out)


def test_check_isp_survives_text(env, fake_isps):
    """The text form of a library that hangs in a call: a FAIL line naming the call, the
    totals, status 1."""
    rc, results, totals, out = check_isp_text(env, ["--call-timeout", "1", "--lib",
                                                    fake_isps["hang"]])
    check(rc == 1 and totals[2] >= 1, "the hanging library in text form", out)
    check(any(r == "FAIL" and GAMMA in reason for r, reason in results.values()),
          "the text form does not name the call", out)
