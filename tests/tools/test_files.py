"""imgctl decode, diff and keys: on the files the library writes and on files it cannot vouch
for; and the names in the JSON for scripts (of plan and check-isp too)."""
import json
import os
import shutil
import struct

from imgctl_support import CONFIG, Fail, bounded, check, key_numbers, key_table_rows


def test_files(env, root):
    """decode, diff and keys on files the library wrote: the JSON gives the bytes back."""
    k = key_numbers(env)
    brightness, saturation = k["KEY_BRIGHTNESS"], k["KEY_SATURATION"]
    rc, out, _ = env.shell(root, ["set (%d,60)(%d,-1)" % (brightness, saturation), "flush",
                                  "quit"])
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
    check(by_key[brightness] == {"name": "KEY_BRIGHTNESS", "key": brightness, "value": 60},
          "brightness", out)
    check(by_key[saturation]["value"] == -1, "a value of -1 is not decoded as -1", out)
    check(doc["records"][0]["key"] == k["KEY_SCHEME_MODE"], "the scheme keys do not lead", out)

    rc, out, _ = env.run(["decode", scheme0])
    lines = out.splitlines()
    check(rc == 0 and len(lines) == len(doc["records"]), "decode: one line per record", out)
    check("KEY_BRIGHTNESS %d 60" % brightness in lines, "decode text lacks the brightness record",
          out)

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
        {"name": "KEY_BRIGHTNESS", "key": brightness, "a": 60, "b": 55},
        {"name": "KEY_SATURATION", "key": saturation, "a": -1, "b": 55}], "diff --json", out)
    rc, out, _ = env.run(["diff", scheme0, scheme1])
    check(rc == 1 and out.splitlines() == ["KEY_BRIGHTNESS %d: 60 -> 55" % brightness,
                                           "KEY_SATURATION %d: -1 -> 55" % saturation],
          "diff text", out)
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


def test_strict_decode(env, root):
    """decode says what it decoded and flags what it cannot vouch for; a version file is one by
    its name or by --version-file; diff ends as diff(1) does: 0 same, 1 different, 2 trouble."""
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


def test_json_names(env, fake_isps):
    """A name in the JSON for scripts is the name: a board folder or an ISP library whose path
    holds UTF-8 shows its characters, a byte that is not UTF-8 shows as U+FFFD, and the output
    stays one ASCII document (also when the library it checks crashes)."""
    odd = "kamera-\u00e9-\udcff"  # the bytes c3 a9 (UTF-8 for e acute) and ff (no UTF-8)
    shown = "kamera-\u00e9-\ufffd"
    board = os.path.join(env.work, odd)
    shutil.copytree(os.path.join(env.source, "examples", "board"), board)
    lib = os.path.join(env.work, odd + ".so")
    shutil.copy(fake_isps["crash"], lib)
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
