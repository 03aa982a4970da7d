"""The settings page in a real browser (headless Chromium): the static page of imgctl page from
a file URL, its accessibility and markup (axe-core in Chromium, html-validate under node,
tests/browser), and the live page of imgctl serve used as a person does. Built and run on the
build machine only, not again under the sanitizers (the page they load is the same). A missing
browser piece skips these tests, saying what to install; with IMGCTL_TEST_REQUIRE_BROWSER set
(CI) it fails them."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import pytest

from imgctl_support import Fail, check, command_numbers, key_numbers, served_value
from page_checks import check_pruned_absent, check_static_page, hidden, pruned_style
# The hand-made journal of the replay's tests, for a recording's page.
from test_replay import hand_made, write_journal


CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]
# Set where the browser must be there (CI): a missing browser fails these tests.
REQUIRE_BROWSER = "IMGCTL_TEST_REQUIRE_BROWSER"


def skip_browser(why):
    """Skips the test for a missing browser piece, or fails it where the browser is required."""
    if os.environ.get(REQUIRE_BROWSER):
        raise Fail(why + " (%s is set: the browser must be there)" % REQUIRE_BROWSER)
    pytest.skip(why)


def chromium(env, args):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        skip_browser("no chromium on this machine (Debian package chromium; "
                     "scripts/bootstrap.sh --browser installs it)")
    profile = tempfile.mkdtemp(prefix="chromium-profile.", dir=env.work)
    flags = CHROMIUM_FLAGS + ["--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # the sandbox refuses to run as root
    return subprocess.run([browser] + flags + args, capture_output=True, text=True,
                          timeout=120, cwd=env.work, env=dict(os.environ, HOME=env.work))


def png_size_and_colours(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return width, height, len(set(zlib.decompress(idat)))


def test_page_browser(env):
    """A real browser loads the example board's page from a file URL: its DOM has one control
    per item of the pruned style, none of the pruned items, and the current scheme's values; a
    screenshot shows it."""
    probe = chromium(env, ["--dump-dom", "about:blank"])
    if probe.returncode != 0 or "<html" not in probe.stdout:
        skip_browser("chromium does not start here: %s" % probe.stderr.strip()[-400:])
    board = os.path.join(env.source, "examples", "board")
    target = os.path.join(env.work, "page.html")
    rc, _, err = env.run(["page", "--board", board, "-o", target])
    check(rc == 0, "page ended with %d: %s" % (rc, err))
    url = "file://" + target
    dom = chromium(env, ["--dump-dom", url])
    check(dom.returncode == 0 and "</html>" in dom.stdout, "no DOM from chromium", dom.stderr)
    page = check_static_page(env, dom.stdout, board)
    check_pruned_absent(env, page, board)

    shot = os.path.join(env.work, "page.png")
    result = chromium(env, ["--screenshot=" + shot, "--window-size=1280,1600", url])
    check(result.returncode == 0 and os.path.exists(shot), "no screenshot", result.stderr)
    width, height, colours = png_size_and_colours(shot)
    check((width, height) == (1280, 1600), "the screenshot is %dx%d" % (width, height))
    check(colours > 16, "the screenshot is nearly blank (%d byte values)" % colours)
    keep = os.environ.get("IMGCTL_TEST_OUTPUT_DIR")
    if keep:
        shutil.copy(shot, os.path.join(keep, "imgctl_page_browser.png"))


def browser_checks(env):
    """The checks of tests/browser/browser.py."""
    here = os.path.join(env.source, "tests", "browser")
    if here not in sys.path:
        sys.path.insert(0, here)
    import browser
    return browser


def page_faults(env, b, work, url):
    """axe's violations (its rules' ids) and html-validate's errors on a page; a missing
    browser or checker skips (or fails where the browser is required)."""
    try:
        with b.Browser(work) as session:
            session.open(url)
            result = session.axe()
        check(result["passes"] > 0, "axe ran no rule on %s" % url)
        return result["violations"], b.html_validate(url[len("file://"):])
    except b.Unavailable as e:
        skip_browser(str(e))


def test_page_a11y(env, served):
    """The example board's static page and the page of a recording (serve --journal) pass
    axe-core in Chromium with no violation and html-validate's recommended rules with no error;
    a page with known faults shows that both checkers see them."""
    b = browser_checks(env)
    faulty = os.path.join(env.work, "faulty.html")
    with open(faulty, "w") as f:
        f.write('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
                '<title>faults</title>\n</head>\n<body>\n<main>\n<p class="x">grey</p>\n'
                '<input type="range">\n<div><p>open</div>\n</main>\n<style>.x { color: #bbb; '
                'background: #fff; }</style>\n</body>\n</html>\n')
    violations, errors = page_faults(env, b, env.work, "file://" + faulty)
    seen = {v["id"] for v in violations}
    check({"label", "color-contrast"} <= seen, "axe did not see the known faults: %s" % seen)
    check(any("no-implicit-close" in e for e in errors),
          "html-validate did not see the known fault: %s" % errors)

    target = os.path.join(env.work, "page.html")
    rc, _, err = env.run(["page", "-o", target])
    check(rc == 0, "page ended with %d: %s" % (rc, err))
    recording = os.path.join(env.work, "recording.html")
    server = served(None, extra=["--journal", write_journal(
        os.path.join(env.work, "hand.journal"), hand_made(command_numbers(env)))])
    with open(recording, "w") as f:
        f.write(server.call("GET", "/")[2])
    server.stop()
    for path in (target, recording):
        violations, errors = page_faults(env, b, env.work, "file://" + path)
        check(not violations, "axe on %s: %s" % (path, json.dumps(violations, indent=1)))
        check(not errors, "html-validate on %s:\n" % path + "\n".join(errors))


def png_rows(path, rows):
    """The first rows of a PNG of 8-bit RGB or RGBA without interlacing, as the browser writes
    its screenshots: (width, height, channels, [row bytes]) with the filters undone."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    check(depth == 8 and kind in (2, 6) and interlace == 0,
          "the screenshot is a PNG of depth %d, colour type %d, interlace %d" %
          (depth, kind, interlace))
    channels = 3 if kind == 2 else 4
    pos, idat = 8, b""
    while pos < len(data):
        length, chunk = struct.unpack(">I4s", data[pos:pos + 8])
        if chunk == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous, result = bytearray(stride), []
    for y in range(min(rows, height)):
        start = y * (stride + 1)
        method, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            if method == 1:
                row[x] = (row[x] + left) & 0xFF
            elif method == 2:
                row[x] = (row[x] + up) & 0xFF
            elif method == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif method == 4:
                corner = previous[x - channels] if x >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else
                                    up if pb <= pc else corner)) & 0xFF
        result.append(bytes(row))
        previous = row
    return width, height, channels, result


# The live page's controls as they show a value: [key, value] with the number a slider shows
# beside it, a switch's 1 or 0, a drop-down's or a number box's value. Buttons hold none.
SHOWN_VALUES = """
return Array.from(document.querySelectorAll('.item [data-key]'))
  .filter((control) => control.tagName !== 'BUTTON')
  .map((control) => {
    const output = document.getElementById(control.id + '-value');
    if (control.type === 'checkbox') return [control.dataset.key, control.checked ? '1' : '0'];
    if (control.type === 'range') return [control.dataset.key, output.textContent];
    return [control.dataset.key, control.value];
  });
"""


def test_serve_browser(env, root, served):
    """The live page in Chromium as a person uses it, against imgctl serve on the example board:
    the style's tabs show and the first is chosen, no banner of fallbacks, the day drawn; the
    brightness slider moved to 70 with the keyboard sends the set that the ISP pane and the
    journal name, and a reload shows 70; the scheme selector shows each scheme's values as the
    library holds them and the pane the calls each switch sent; Save keeps the value across a
    restart of the server on the same root, and the pane tells what it sent; Factory reset asks
    first, then shows the factory values and its calls; the day follows a change of the
    switching mode; the page passes axe-core and html-validate, and a screenshot shows it. On an
    ISP that fails the brightness sets, the banner names the incomplete scheme and a set that
    fails puts the slider back to the camera's value."""
    b = browser_checks(env)
    keys = key_numbers(env)
    brightness = keys["KEY_BRIGHTNESS"]
    board = ["--board", os.path.join("examples", "board")]
    style = pruned_style(env, board[1])
    tab_names = [tab.get("name") or tab.get("key") for tab in style if not hidden(tab)]
    default = int([e for e in style.iter("item") if e.get("id") == str(brightness)][0]
                  .get("value"))
    check(default != 70, "the style's brightness is 70 already: moving it to 70 shows nothing")
    set_line = " cmd=%d KEY_BRIGHTNESS opt=0(set) in=70 " % brightness
    servers = [served(root, extra=board)]
    try:
        with b.Browser(env.work) as session:
            from selenium.webdriver.common.by import By
            from selenium.webdriver.common.keys import Keys
            from selenium.webdriver.support import expected_conditions
            from selenium.webdriver.support.ui import Select
            driver = session.driver
            server = servers[-1]
            viewport = session.viewport(1280, 1000)
            session.open(server.base + "/")

            tabs = driver.find_elements(By.CSS_SELECTOR, '[role="tab"]')
            check([tab.text for tab in tabs] == tab_names and all(t.is_displayed() for t in tabs),
                  "the tabs shown are %s, not the style's %s" % ([t.text for t in tabs],
                                                                  tab_names))
            panels = [driver.find_element(By.ID, t.get_attribute("aria-controls")) for t in tabs]
            check(tabs[0].get_attribute("aria-selected") == "true" and panels[0].is_displayed()
                  and not any(p.is_displayed() for p in panels[1:]),
                  "the first tab is not the one shown")

            def said():
                return driver.find_element(By.ID, "status").text

            def slider():
                """The brightness slider and its number, its tab chosen with a click."""
                control = driver.find_element(
                    By.CSS_SELECTOR, 'input[type="range"][data-key="%d"]' % brightness)
                panel = control.find_element(By.XPATH, "./ancestor::section[@role='tabpanel']")
                driver.find_element(By.ID, panel.get_attribute("aria-labelledby")).click()
                check(control.is_displayed(), "its tab does not show the brightness slider")
                return control, driver.find_element(By.ID, control.get_attribute("id") + "-value")

            def held():
                """The library's values of the current scheme: {key text: value text}."""
                answer = server.json("GET", "/api/parameters/all")
                check(answer["result"] is True, "getAllParameters failed", str(answer))
                return dict(re.findall(r"\((-?\d+),(-?\d+)\)", answer["pairs"]))

            def pane_entry():
                """The ISP pane's newest entry: (its head, its lines)."""
                entry = driver.find_element(By.CSS_SELECTOR, "#isp-log > li:first-child")
                return (entry.find_element(By.CSS_SELECTOR, "strong").text,
                        [li.text for li in entry.find_elements(By.CSS_SELECTOR, "li")])

            def pane_tells(head, since):
                """Waits for the pane's newest entry to be head; its lines are the first calls
                the journal has from since on (the reads of the values shown again follow
                them), or "no ISP call" and the journal has no set since. The lines."""
                session.wait(lambda _: pane_entry()[0] == head,
                             "the ISP pane's newest entry is %r" % head)
                lines = pane_entry()[1]
                journal = server.json("GET", "/api/journal?since=%d" % since)["calls"]
                check(journal[:len(lines)] == lines if lines != ["no ISP call"] else
                      not [c for c in journal if " opt=0(set) " in c],
                      "the pane's entry %r is not the calls the journal has" % head,
                      "\n".join(["pane:"] + lines + ["journal:"] + journal))
                return lines

            def day_says(text):
                """Waits for the day drawn on the page to say text."""
                session.wait(lambda _: text in driver.execute_script(
                    "const svg = document.querySelector('#plan-picture svg');"
                    "return svg ? svg.textContent : '';"), "the page's day says %r" % text)

            def page_shows_library(what):
                """Waits until every control shows the value the library holds of its key; the
                library's values."""
                values = held()
                check(str(brightness) in values, "getAllParameters has no brightness", values)

                def same(_):
                    return all(values.get(key) == value
                               for key, value in driver.execute_script(SHOWN_VALUES))
                session.wait(same, what + ": the page shows the values the library holds")
                return values

            # Nothing fell back: the banner is there for the script, hidden; the day is drawn.
            banner = driver.find_element(By.ID, "health")
            check(banner.get_attribute("role") == "alert" and not banner.is_displayed(),
                  "the first boot's page shows a banner: %r" % banner.text)
            day_says("switching mode 0: off")

            # The slider moved with the arrow keys, each press a change as the browser fires it.
            control, number = slider()
            check(control.get_attribute("value") == str(default) and number.text == str(default),
                  "the slider starts at %s (%s), not the style's %d" % (
                      control.get_attribute("value"), number.text, default))
            since = server.json("GET", "/api/journal?since=0")["next"]
            control.send_keys((Keys.ARROW_RIGHT if default < 70 else Keys.ARROW_LEFT) *
                              abs(70 - default))
            check(driver.switch_to.active_element == control, "the keys went elsewhere")
            pane = driver.find_element(By.ID, "isp-log")
            session.wait(lambda _: pane.find_element(By.CSS_SELECTOR, "li > strong").text ==
                         "(%d,70)" % brightness and set_line in pane.text,
                         "the ISP pane's newest entry: the brightness set with 70")
            check(control.get_attribute("value") == "70" and number.text == "70",
                  "the slider shows %s (%s), not 70" % (control.get_attribute("value"),
                                                          number.text))
            check(driver.find_element(By.ID, control.get_attribute("id") + "-result").text ==
                  "ok", "the slider's result does not say ok")
            newest = [li.text for li in pane.find_elements(By.CSS_SELECTOR,
                                                           "ol > li:first-child li")]
            journal = server.json("GET", "/api/journal?since=%d" % since)["calls"]
            sets = [c for c in journal if " cmd=%d KEY_BRIGHTNESS opt=0(set) " % brightness in c]
            check(sets and set_line in sets[-1] and sets[-1] in newest,
                  "the journal's last brightness set is not the pane's 70", "\n".join(
                      ["journal:"] + sets[-3:] + ["pane:"] + newest))
            check(served_value(server, brightness) == 70, "the library does not hold 70")

            driver.execute_script("window.scrollTo(0, 0);")
            shot = os.path.join(env.work, "serve.png")
            session.screenshot(shot)
            strip = driver.find_element(By.CSS_SELECTOR, '[role="tablist"]').rect

            driver.refresh()
            control, number = slider()
            check(control.get_attribute("value") == "70" and number.text == "70",
                  "after a reload the slider shows %s (%s), not 70" % (
                      control.get_attribute("value"), number.text))

            # The scheme selector: scheme 1 keeps the style's brightness, scheme 0 the 70.
            for scheme, want in [(1, default), (0, 70)]:
                since = server.json("GET", "/api/journal?since=0")["next"]
                Select(driver.find_element(By.ID, "scheme")).select_by_value(str(scheme))
                session.wait(lambda _: said() == "Scheme %d: ok" % scheme,
                             "the page says scheme %d is chosen" % scheme)
                lines = pane_tells("Scheme %d: ok" % scheme, since)
                check(any(" cmd=%d KEY_BRIGHTNESS opt=0(set) in=%d " % (brightness, want) in line
                          for line in lines),
                      "the switch to scheme %d sent no brightness %d" % (scheme, want),
                      "\n".join(lines))
                check(server.json("GET", "/api/scheme")["scheme"] == scheme,
                      "the library's scheme is not %d" % scheme)
                values = page_shows_library("scheme %d" % scheme)
                check(values[str(brightness)] == str(want) and number.text == str(want),
                      "scheme %d: brightness %s, shown %s, not %d" % (
                          scheme, values[str(brightness)], number.text, want))

            # Save, a restart on the same root (the same port unless another program took it
            # meanwhile), the page loaded again.
            since = server.json("GET", "/api/journal?since=0")["next"]
            driver.find_element(By.ID, "save").click()
            session.wait(lambda _: said() == "Save: ok", "the page says the save is done")
            pane_tells("Save: ok", since)
            port = server.port
            server.stop()
            try:
                server = served(root, listen="127.0.0.1:%d" % port, extra=board)
            except Fail:
                server = served(root, extra=board)
            servers.append(server)
            session.open(server.base + "/")
            control, number = slider()
            check(number.text == "70" and served_value(server, brightness) == 70,
                  "the restart lost the saved 70: shown %s" % number.text)
            page_shows_library("after the restart")

            # Factory reset asks first: dismissed, nothing changes; accepted, the factory values.
            before = held()
            driver.find_element(By.ID, "reset-factory").click()
            session.wait(expected_conditions.alert_is_present(),
                         "a confirmation before the factory reset").dismiss()
            session.wait(lambda _: said() == "Factory reset: cancelled",
                         "the page says the factory reset is cancelled")
            check(held() == before, "a cancelled factory reset changed the values")
            since = server.json("GET", "/api/journal?since=0")["next"]
            driver.find_element(By.ID, "reset-factory").click()
            session.wait(expected_conditions.alert_is_present(),
                         "a confirmation before the factory reset").accept()
            session.wait(lambda _: said() == "Factory reset: ok",
                         "the page says the factory reset is done")
            check(pane_tells("Factory reset: ok", since) != ["no ISP call"],
                  "the factory reset's init sent nothing")
            values = page_shows_library("after the factory reset")
            check(values[str(brightness)] == str(default) and number.text == str(default),
                  "after the factory reset brightness %s, shown %s, not the style's %d" % (
                      values[str(brightness)], number.text, default))

            # The switching mode changed on the page: the day is drawn again for it.
            switching = driver.find_element(
                By.CSS_SELECTOR, 'select[data-key="%d"]' % keys["KEY_SCHEME_MODE"])
            panel = switching.find_element(By.XPATH, "./ancestor::section[@role='tabpanel']")
            driver.find_element(By.ID, panel.get_attribute("aria-labelledby")).click()
            Select(switching).select_by_value("1")
            day_says("switching mode 1: by schedule")
            session.wait(lambda _: driver.find_element(By.ID, "switching-mode").text.startswith(
                "by schedule"), "the header says the switching mode is by schedule")

            # The page after all that (results, ISP calls, status shown) and its markup.
            result = session.axe()
            check(result["passes"] > 0, "axe ran no rule on the live page")
            check(not result["violations"], "axe: %s" % json.dumps(result["violations"],
                                                                     indent=1))
            code, _, text = server.call("GET", "/")
            check(code == 200, "GET / answered %d" % code)
            errors = b.html_validate_text(text, env.work)
            check(not errors, "html-validate:\n" + "\n".join(errors))
            server.stop()

            # A token the page's address carries is taken out of the address bar and the
            # history once read, and the page goes on sending it with its changes.
            server = served(os.path.join(env.work, "root-token"), listen="0.0.0.0:0",
                            extra=board, expect_token=True)
            servers.append(server)
            session.open(server.base + "/?token=" + server.token)
            session.wait(lambda _: server.token not in driver.current_url,
                         "the page takes the token out of its address")
            check(driver.current_url == server.base + "/",
                  "the address is %s, not the page's own" % driver.current_url)
            control, number = slider()
            control.send_keys(Keys.ARROW_RIGHT)
            session.wait(lambda _: driver.find_element(
                By.ID, control.get_attribute("id") + "-result").text == "ok",
                "a change sent with the token the page took")
            check(served_value(server, brightness) == default + 1,
                  "the change with the token did not reach the library")
            server.stop()

            # An ISP that fails every brightness set: the first apply stopped there, which the
            # banner says; a set that fails puts the slider back to the camera's value.
            server = served(os.path.join(env.work, "root-fault"), extra=board,
                            environment={"IMGCTL_ISP_FAULTS": "%d:0=-5" % brightness})
            servers.append(server)
            session.open(server.base + "/")
            banner = driver.find_element(By.ID, "health")
            kinds = [li.get_attribute("data-kind")
                     for li in banner.find_elements(By.CSS_SELECTOR, "li")]
            check(banner.is_displayed() and kinds == ["incomplete"] and
                  "KEY_BRIGHTNESS" in banner.text,
                  "the banner of the incomplete scheme: %s %r" % (kinds, banner.text))
            held_value = served_value(server, brightness)
            control, number = slider()
            check(control.get_attribute("value") == str(held_value),
                  "the slider starts at %s, not the camera's %d" % (
                      control.get_attribute("value"), held_value))
            control.send_keys(Keys.ARROW_RIGHT)
            result = driver.find_element(By.ID, control.get_attribute("id") + "-result")

            def result_text():
                return driver.find_element(By.ID, control.get_attribute("id") + "-result").text

            session.wait(lambda _: result.text.startswith("refused ("),
                         "the page says the set was refused")
            check(result.text.endswith("back to %d, the camera's value" % held_value) and
                  control.get_attribute("value") == str(held_value) and
                  number.text == str(held_value),
                  "after the refused set the slider shows %s (%s), says %r; the camera holds %d"
                  % (control.get_attribute("value"), number.text, result.text, held_value))
            check(pane_entry()[0].startswith("(%d,%d): refused (" % (brightness, held_value + 1)),
                  "the pane's entry of the refused set: %r" % pane_entry()[0])
            check(served_value(server, brightness) == held_value, "the refused set took")
            check(banner.is_displayed(), "the banner went after the refused set")
            result = session.axe()
            check(not result["violations"], "axe with the banner: %s" % json.dumps(
                result["violations"], indent=1))

            # A change that cannot be sent at all (the server is gone): the slider goes back to
            # the last value the camera was read to hold.
            server.stop()
            control.send_keys(Keys.ARROW_RIGHT)
            session.wait(lambda _: result_text().startswith("not sent: "),
                         "the page says the change was not sent")
            check(result_text().endswith("back to %d, the camera's value" % held_value) and
                  control.get_attribute("value") == str(held_value) and
                  number.text == str(held_value),
                  "after a change not sent the slider shows %s (%s), says %r; the camera held %d"
                  % (control.get_attribute("value"), number.text, result_text(), held_value))
        server.stop()
    except b.Unavailable as e:
        skip_browser(str(e))
    except b.NotInTime as e:
        raise Fail("%s\n--- the server's standard error ---\n%s" %
                   (e, servers[-1].stderr()[-3000:]))

    # The screenshot of the set: the viewport's size, not blank, the tab strip inside it and
    # not uniform.
    width, height, colours = png_size_and_colours(shot)
    check((width, height) == viewport, "the screenshot is %dx%d, the viewport %dx%d" % (
        width, height, *viewport))
    check(colours > 16, "the screenshot is nearly blank (%d byte values)" % colours)
    left, top = int(strip["x"]), int(strip["y"])
    right, bottom = int(strip["x"] + strip["width"]), int(strip["y"] + strip["height"])
    check(0 <= left < right <= width and 0 <= top < bottom <= height,
          "the tab strip %s lies outside the %dx%d screenshot" % (strip, width, height))
    _, _, channels, rows = png_rows(shot, bottom)
    region = {row[x * channels:(x + 1) * channels] for row in rows[top:bottom]
              for x in range(left, right)}
    check(len(region) >= 8, "the tab strip's region of the screenshot has %d colours" %
          len(region))
    keep = os.environ.get("IMGCTL_TEST_OUTPUT_DIR")
    if keep:
        shutil.copy(shot, os.path.join(keep, "imgctl_serve_browser.png"))
