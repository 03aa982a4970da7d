"""imgctl serve: every route against the library's state, hostile requests (each refused, and
none changes a value), and several clients at once and sockets that hold the server's workers
(under the tsan preset the race check of the server). (Its live page in a real browser:
test_browser.py.)"""
import html
import http.client
import json
import os
import re
import shutil
import socket
import threading
import time
import xml.etree.ElementTree as ET

import pytest

from imgctl_support import (CONFIG, Fail, HalfClosed, bounded, check, copy_board, key_numbers,
                            served_value, temp_roots)
from page_checks import banner_kinds, parse_page


def test_serve_api(env, root, served):
    """Every route of imgctl serve once, checked against the library's state: a set shows in
    the values and names its ISP command, a scheme switch, the scheduler's permission (under
    its name and its old one) and the switching mode take, a flush survives a restart on the
    same root, reset to the last saved and factory reset give back the saved and the style's
    own values; the page lists the style's tabs."""
    keys = key_numbers(env)
    brightness = keys["KEY_BRIGHTNESS"]
    server = served(root)
    info = server.json("GET", "/api/info")
    check(info == {"result": True, "channel": 1, "sensorType": info["sensorType"],
                   "scheme": 0, "paramMode": 1, "switchingMode": 0, "schemes": 4},
          "the info is not channel 1, scheme 0 of 4, switching allowed, switching mode off",
          str(info))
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

    check(server.json("GET", "/api/scheme") == {"result": True, "scheme": 0, "paramMode": 1,
                                                "switchingMode": 0}, "GET /api/scheme")
    check(server.json("POST", "/api/scheme", "1")["result"] is True, "setParamScheme(1)")
    check(server.json("GET", "/api/scheme")["scheme"] == 1, "scheme 1 is not current")
    check(served_value(server, brightness) == default, "scheme 1 has the set of scheme 0")
    check(server.json("POST", "/api/scheme", "0")["result"] is True, "setParamScheme(0)")
    check(served_value(server, brightness) == 70, "scheme 0 lost its set")
    # The scheduler's permission: setParamMode under its name, and for one release under its old
    # one, which says so.
    check(server.json("POST", "/api/param-mode", "0")["result"] is True, "setParamMode(0)")
    check(server.json("GET", "/api/scheme")["paramMode"] == 0, "the permission is not 0")
    status, headers, text = server.call("POST", "/api/mode", "1")
    check(status == 200 and json.loads(text)["result"] is True and
          headers["Deprecation"] == "true" and "/api/param-mode" in headers["Link"],
          "the old name /api/mode: %d %s" % (status, dict(headers)), text)
    check(server.json("GET", "/api/info")["paramMode"] == 1, "the old name did not set 1")
    server.json("POST", "/api/param-mode", "0")
    # The switching mode is scheme 0's KEY_SCHEME_MODE: every answer that tells the modes
    # tells it, and the permission stays as it was.
    scheme_mode = keys["KEY_SCHEME_MODE"]
    for mode in [2, 0]:
        check(server.json("POST", "/api/parameters", "(%d,%d)" % (scheme_mode, mode))
              ["result"] == 0, "KEY_SCHEME_MODE %d" % mode)
        for route in ["/api/info", "/api/scheme"]:
            answer = server.json("GET", route)
            check(answer["switchingMode"] == mode and answer["paramMode"] == 0 and
                  "mode" not in answer, "%s after KEY_SCHEME_MODE %d" % (route, mode),
                  str(answer))
    check(server.json("POST", "/api/restore", str(brightness))["result"] == 0, "restore")
    check(served_value(server, brightness) == 70, "restore changed the value")

    check(server.json("POST", "/api/flush")["result"] == 0, "flush")
    server.json("POST", "/api/parameters", "(%d,75)" % brightness)
    check(server.json("POST", "/api/reset/last")["result"] is True, "resetToLastParameters")
    check(served_value(server, brightness) == 70, "reset to the last saved is not 70")
    server.json("POST", "/api/parameters", "(%d,76)" % brightness)
    server.stop()

    server = served(root)
    check(served_value(server, brightness) == 70, "the restart lost the flushed 70")
    check(server.json("POST", "/api/reset/factory")["result"] is True, "resetParameters")
    check(served_value(server, brightness) == default, "factory reset did not give %d" %
          default)
    server.stop()

    # A module whose max_scheme is out of bounds: init works with its default of 4, and so
    # does the answer (not the 40 the module's text says).
    board = copy_board(env, "many-schemes",
                       [("moduleConfig.xml", "(max_scheme=4)", "(max_scheme=40)")])
    server = served(os.path.join(env.work, "root-many"), extra=["--board", board])
    info = server.json("GET", "/api/info")
    check(info["schemes"] == 4, "a max_scheme of 40 gave %r schemes" % info["schemes"])
    check(server.json("POST", "/api/scheme", "3")["result"] is True, "scheme 3 of 4")
    server.stop()


def fallbacks_of(status):
    return [f["kind"] for f in status["fallbacks"]]


def page_banner(server):
    code, _, text = server.call("GET", "/")
    check(code == 200, "GET / answered %d" % code)
    return banner_kinds(parse_page(text))


def test_serve_status(env, root, served):
    """GET /api/status tells the boot's outcome and the counters from the library's health
    record, and the page's banner names the fallbacks: a first boot falls back on nothing; a
    scheme file cut short is refused with its reason, factory values in its place; a boot
    without its style has none; an ISP that fails a set leaves the first apply incomplete and
    names the failed key. GET /api/plan draws the day of the schedule the controller holds."""
    keys = key_numbers(env)
    brightness = keys["KEY_BRIGHTNESS"]
    server = served(root)
    status = server.json("GET", "/api/status")
    records = len(re.findall(r"\(", server.json("GET", "/api/parameters/all")["pairs"]))
    check(status["result"] == 0 and status["inited"] is True and status["style"]["bytes"] > 0 and
          status["style"]["factoryRecords"] == records,
          "the first boot's style and factory records (%d records a scheme)" % records,
          json.dumps(status))
    check(status["version"]["check"] == "missing" and status["version"]["stored"] is None,
          "the first boot's version check", json.dumps(status["version"]))
    check([(s["scheme"], s["source"], s["refusal"]) for s in status["schemes"]] ==
          [(i, "created", None) for i in range(4)], "the first boot's schemes",
          json.dumps(status["schemes"]))
    check(status["current"] == {"scheme": 0, "whole": True} and status["fallbacks"] == [] and
          status["lastFailure"] is None and
          status["summary"].startswith("imgctl health: booted; 4 schemes: 0 saved, 4 created"),
          "the first boot fell back", json.dumps(status))
    check(page_banner(server) == [], "the first boot's page shows a banner")
    before = status["counters"]
    check(server.json("POST", "/api/parameters", "(%d,70)" % brightness)["result"] == 0, "set")
    check(server.json("POST", "/api/flush")["result"] == 0, "flush")
    after = server.json("GET", "/api/status")["counters"]
    check((after["applies"], after["recordsSent"], after["savesOk"]) ==
          (before["applies"] + 1, before["recordsSent"] + 1, before["savesOk"] + 1),
          "the counters after a set and a save: %s, before %s" % (after, before))

    # The day of the schedule the controller holds, drawn again when it changes.
    day = server.json("GET", "/api/plan")
    check(day["result"] is True and day["svg"].startswith("<svg") and
          "switching mode 0: off" in day["svg"], "the day of the first boot", str(day)[:600])
    scheme_mode, start_hour, end_hour = (keys[n] for n in (
        "KEY_SCHEME_MODE", "KEY_SCHEME_START_HOUR", "KEY_SCHEME_END_HOUR"))
    check(server.json("POST", "/api/parameters", "(%d,6)(%d,7)(%d,1)" % (
        start_hour, end_hour, scheme_mode))["result"] == 0, "the schedule's change")
    day = server.json("GET", "/api/plan")
    check(day["result"] is True and "switching mode 1: by schedule" in day["svg"] and
          "06:00-07:00: scheme 0" in day["svg"], "the day after the schedule's change",
          str(day)[:2000])
    # Stopped while it draws a day: the server ends as ever, and the drawing process with it,
    # its temporary root removed.
    check(server.json("POST", "/api/parameters", "(%d,8)" % end_hour)["result"] == 0,
          "the second schedule's change")
    def ask_for_the_day():
        try:
            server.call("GET", "/api/plan")
        except (OSError, http.client.HTTPException):
            pass  # the server may end before it answers
    drawing = threading.Thread(target=ask_for_the_day)
    drawing.start()
    deadline = time.monotonic() + 60
    while not temp_roots(env) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(temp_roots(env), "no day was being drawn")
    server.stop()
    drawing.join()
    check(not temp_roots(env), "the drawing process left %s" % temp_roots(env))

    # Scheme 2's file cut to a record and a half: refused, the factory set in its place.
    path = os.path.join(root, CONFIG.lstrip("/"), "sensor1_2.cfg")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:12])
    server = served(root)
    status = server.json("GET", "/api/status")
    check(status["version"]["check"] == "match" and isinstance(status["version"]["stored"], int),
          "the second boot's version check", json.dumps(status["version"]))
    check([(s["source"], s["refusal"]) for s in status["schemes"]] ==
          [("flash", None), ("flash", None), ("refused", "size"), ("flash", None)],
          "the second boot's schemes", json.dumps(status["schemes"]))
    check(fallbacks_of(status) == ["factory-for-saved"] and
          "scheme 2 (its file was refused" in status["fallbacks"][0]["text"],
          "the refused scheme is no fallback", json.dumps(status["fallbacks"]))
    check(page_banner(server) == ["factory-for-saved"], "the page's banner")
    # A factory reset makes every scheme anew, as asked: no fallback.
    check(server.json("POST", "/api/reset/factory")["result"] is True, "resetParameters")
    status = server.json("GET", "/api/status")
    check(status["afterFactoryReset"] is True and status["fallbacks"] == [] and
          [s["source"] for s in status["schemes"]] == ["created"] * 4,
          "the status after the factory reset", json.dumps(status))
    check(page_banner(server) == [], "the page's banner after the factory reset")
    server.stop()
    with open(path, "wb") as f:
        f.write(data[:12])

    # Without its style.
    os.unlink(os.path.join(root, "hd1/moduleConfig/sensorConfig/style/Style.xml"))
    server = served(root)
    status = server.json("GET", "/api/status")
    check(status["style"] == {"bytes": 0, "factoryRecords": 0} and
          "no-style" in fallbacks_of(status), "the boot without style", json.dumps(status))
    check("no-style" in page_banner(server), "the page's banner without style")
    server.stop()

    # An ISP that fails every brightness set: the first apply stops there.
    server = served(os.path.join(env.work, "root-fault"),
                    environment={"IMGCTL_ISP_FAULTS": "%d:0=-5" % brightness})
    status = server.json("GET", "/api/status")
    failure = status["lastFailure"] or {}
    check(status["current"] == {"scheme": 0, "whole": False} and
          fallbacks_of(status) == ["incomplete"] and failure.get("key") == brightness and
          failure.get("name") == "KEY_BRIGHTNESS" and failure.get("source") == "isp" and
          failure.get("result", 0) != 0, "the boot on a failing ISP", json.dumps(status))
    check(page_banner(server) == ["incomplete"], "the page's banner of the incomplete scheme")
    value = served_value(server, brightness)
    check(server.json("POST", "/api/parameters", "(%d,%d)" % (brightness, value + 1))
          ["result"] != 0 and served_value(server, brightness) == value,
          "the failed set took")
    check(server.json("GET", "/api/status")["counters"]["recordsFailed"] >
          status["counters"]["recordsFailed"], "the failed set was not counted")
    server.stop()


def test_serve_hostile(env, root, served):
    """Hostile requests, each refused with its status and a one-line JSON reason, and none of
    them changes a value: oversized, malformed, cross-site, traversing, misdirected; a client
    that stalls is dropped while others are answered; without the token nothing passes."""
    keys = key_numbers(env)
    brightness = keys["KEY_BRIGHTNESS"]
    server = served(root)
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
        ("pair without value", request("POST", "/api/parameters", b"(%d)" % brightness,
                                       change), [400]),
        ("pair of words", request("POST", "/api/parameters", b"(a,b)", change), [400]),
        ("empty pair", request("POST", "/api/parameters", b"()", change), [400]),
        ("blank in a pair", request("POST", "/api/parameters", b"(%d ,71)" % brightness,
                                    change), [400]),
        ("no key of the table", request("POST", "/api/parameters", b"(99999,1)", change),
         [400]),
        ("scheme with a sign", request("POST", "/api/scheme", b"+1", change), [400]),
        ("a permission neither 0 nor 1", request("POST", "/api/param-mode", b"2", change),
         [400]),
        ("the same by the old name", request("POST", "/api/mode", b"-1", change), [400]),
        ("keys not numbers", request("GET", "/api/parameters?keys=%d,x" % brightness), [400]),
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
    server = served(root, listen="0.0.0.0:0", extra=["--token-file", token_file], expect_token=True)
    check(server.token == token, "the token printed is not the file's")
    check(server.ready == "http://0.0.0.0:%d/?token=%s" % (server.port, token),
          "the serving line is not the page's address with the token", server.ready)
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
        ("the status without token", request("GET", "/api/status"), 401),
        ("the status with the token", request("GET", "/api/status", headers=ok), 200),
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
    server = served(root, listen="0.0.0.0:0", expect_token=True)
    check(re.fullmatch(r"[0-9a-f]{32}", server.token), "the made token %r" % server.token)
    check(server.json("GET", "/api/info")["result"] is True, "the made token does not pass")
    server.token = None
    check(server.call("GET", "/api/info")[0] == 401, "no token passed")
    server.stop()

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


def test_serve_load(env, root, served):
    """Four clients for three seconds, each setting its own key and reading it back: every
    answer 200 and every read the value that client set last; the server ends cleanly (under
    the thread sanitizer: without a report). Prints the median and 99th percentile of a set."""
    keys = key_numbers(env)
    owned = [keys[name] for name in ["KEY_BRIGHTNESS", "KEY_SATURATION", "KEY_CONTRAST",
                                     "KEY_SHARPNESS"]]
    server = served(root)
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
        except Exception as e:  # every failure of a client fails the test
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


@pytest.mark.parametrize("listen", ["127.0.0.1:0", "0.0.0.0:0"])
def test_serve_load_silent_sockets(root, served, listen):
    """Silent sockets from another address, which connect again as soon as they are dropped,
    must not starve a client, on loopback and on every address with a token: every request is
    answered (the latency is printed, a timeout fails the test)."""
    silent = 24
    server = served(root, listen=listen, expect_token=listen.startswith("0.0.0.0"))
    stop, threads = silent_sockets(server, silent, "127.0.0.2")
    try:
        time.sleep(0.5)
        latencies, failures = answered_meanwhile(server, 6)
    finally:
        stop.set()
        for t in threads:
            t.join()
    check(not failures, "%s, %d silent sockets: %d requests failed: %s" %
          (listen, silent, len(failures), failures[:4]), server.stderr()[-2000:])
    print("%s, %d silent sockets: %d requests, p50 %.2f ms, p99 %.2f ms" %
          ((listen, silent, len(latencies)) + percentiles(latencies)))
    server.stop()


def test_serve_load_share(root, served):
    """One address holds at most its share of the workers with requests under way (here changes
    whose bodies trickle in): beyond it, its request is answered 503 at once, while another
    address is served; once they end, the address is served again."""
    server = served(root)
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
