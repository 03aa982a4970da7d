"""The page checks that need a real browser or node: axe-core run inside Debian's Chromium
(driven by chromium-driver through python3-selenium), html-validate and ESLint run under node.
Used by the imgctl tests; any page, a file or a server's, and any script can be checked:

    with Browser(work_dir) as browser:
        browser.open(url)
        violations = browser.axe()
    errors = html_validate(path)
    problems = eslint(path)

What is missing (chromium, its driver, selenium, node, the packages of package-lock.json, which
`npm ci` in this folder installs: scripts/bootstrap.sh --browser) raises Unavailable, saying
what to install.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_MODULES = os.path.join(HERE, "node_modules")
AXE = os.path.join(NODE_MODULES, "axe-core", "axe.min.js")
HTML_VALIDATE = os.path.join(NODE_MODULES, "html-validate", "bin", "html-validate.mjs")
CONFIG = os.path.join(HERE, ".htmlvalidate.json")
ESLINT = os.path.join(NODE_MODULES, "eslint", "bin", "eslint.js")
ESLINT_CONFIG = os.path.join(HERE, "eslint.config.js")
# Debian's python3-selenium, for a python3 of another installation (the same language version).
DEBIAN_PYTHON = "/usr/lib/python3/dist-packages"
WINDOW = (1280, 1600)
SECONDS = 60


class Unavailable(Exception):
    """A tool the checks need is not on this machine."""


class NotInTime(Exception):
    """What a page was awaited to show did not come within the bound."""


def _selenium():
    try:
        import selenium.webdriver  # noqa: F401
    except ImportError:
        if os.path.isdir(DEBIAN_PYTHON) and DEBIAN_PYTHON not in sys.path:
            sys.path.append(DEBIAN_PYTHON)
        try:
            import selenium.webdriver  # noqa: F401
        except ImportError:
            raise Unavailable("no selenium for python3 (Debian package python3-selenium)")
    import selenium.webdriver
    return selenium.webdriver


def _need_node_modules():
    for path in (AXE, HTML_VALIDATE):
        if not os.path.isfile(path):
            raise Unavailable("%s is missing: run `npm ci` in %s (scripts/bootstrap.sh "
                              "--browser does)" % (os.path.relpath(path, HERE), HERE))


class Browser:
    """Headless Chromium driven through chromium-driver, with a profile of its own below the
    given folder; a window of 1280x1600."""

    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.driver = None

    def __enter__(self):
        webdriver = _selenium()
        _need_node_modules()
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        driver = shutil.which("chromedriver") or (
            "/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
        if chromium is None:
            raise Unavailable("no chromium on this machine (Debian package chromium)")
        if driver is None:
            raise Unavailable("no chromedriver on this machine (Debian package chromium-driver)")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless=new", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-quic",
                     "--window-size=%d,%d" % WINDOW,
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-profile.",
                                                           dir=self.work_dir)):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # the sandbox refuses to run as root
        from selenium.webdriver.chrome.service import Service
        log = os.path.join(self.work_dir, "chromedriver.log")
        try:
            service = Service(executable_path=driver, log_output=log)
        except TypeError:  # selenium before 4.11 names it log_path
            service = Service(executable_path=driver, log_path=log)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except Exception as e:  # the driver's own error: the browser did not start
            raise Unavailable("chromium does not start under chromedriver here: %s"
                              % str(e).strip().splitlines()[0][:300])
        self.driver.set_page_load_timeout(SECONDS)
        self.driver.set_script_timeout(SECONDS)
        return self

    def __exit__(self, *exc):
        if self.driver is not None:
            self.driver.quit()
            self.driver = None
        return False

    def open(self, url):
        self.driver.get(url)

    def viewport(self, width, height):
        """Sizes the window so that the page's viewport (what a screenshot holds) is width x
        height: the window's frame is measured and added."""
        self.driver.set_window_size(width, height)
        inner = self.driver.execute_script("return [window.innerWidth, window.innerHeight];")
        self.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])
        return tuple(self.driver.execute_script(
            "return [window.innerWidth, window.innerHeight];"))

    def wait(self, condition, what, seconds=SECONDS):
        """Waits for condition(driver) to be true (the page's script answers asynchronously);
        NotInTime naming what was awaited when it is not within the bound."""
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.support.ui import WebDriverWait
        try:
            return WebDriverWait(self.driver, seconds).until(condition)
        except TimeoutException:
            raise NotInTime("not within %d s: %s" % (seconds, what))

    def axe(self, options=None):
        """axe-core's result on the page open now: {"violations": [...], "passes": n}, each
        violation {"id", "impact", "help", "nodes": [target, ...]}."""
        with open(AXE, encoding="utf-8") as f:
            self.driver.execute_script(f.read())
        result = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, arguments[0])"
            "  .then((r) => done(JSON.stringify({violations: r.violations,"
            "                                    passes: r.passes.length})),"
            "        (e) => done(JSON.stringify({error: String(e)})));",
            options or {})
        result = json.loads(result)
        if "error" in result:
            raise RuntimeError("axe did not run: " + result["error"])
        return {"passes": result["passes"],
                "violations": [{"id": v["id"], "impact": v.get("impact"), "help": v["help"],
                                "nodes": [n["target"] for n in v["nodes"]][:5]}
                               for v in result["violations"]]}

    def screenshot(self, path):
        self.driver.save_screenshot(path)


def _node():
    node = shutil.which("node") or shutil.which("nodejs")
    if node is None:
        raise Unavailable("no node on this machine (Debian package nodejs)")
    return node


def html_validate(path):
    """html-validate's errors on an HTML file, with the recommended rules (.htmlvalidate.json):
    ["line:column rule: message"]."""
    _need_node_modules()
    node = _node()
    p = subprocess.run([node, HTML_VALIDATE, "--config", CONFIG, "--formatter", "json", path],
                       capture_output=True, text=True, timeout=SECONDS, cwd=HERE)
    try:
        reports = json.loads(p.stdout or "[]")
    except ValueError:
        raise RuntimeError("html-validate gave no report (status %d): %s"
                           % (p.returncode, p.stderr.strip()[-400:]))
    errors = ["%s:%s %s: %s" % (m.get("line"), m.get("column"), m.get("ruleId"), m["message"])
              for r in reports for m in r.get("messages", []) if m.get("severity") == 2]
    if p.returncode != 0 and not errors:
        raise RuntimeError("html-validate failed (status %d): %s"
                           % (p.returncode, p.stderr.strip()[-400:]))
    return errors


def html_validate_text(text, work_dir):
    """html-validate's errors on a page given as text (a server's answer)."""
    fd, path = tempfile.mkstemp(suffix=".html", dir=work_dir)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    return html_validate(path)


def eslint(path):
    """ESLint's problems in a script file, with the checked-in configuration (eslint.config.js:
    the recommended rules, the browser's globals): ["line:column rule: message"], the rule None
    where the file does not parse."""
    node = _node()
    if not os.path.isfile(ESLINT):
        raise Unavailable("%s is missing: run `npm ci` in %s (scripts/bootstrap.sh --browser "
                          "does)" % (os.path.relpath(ESLINT, HERE), HERE))
    # ESLint takes the files below its working folder only: the script's own folder.
    folder, name = os.path.split(os.path.abspath(path))
    p = subprocess.run([node, ESLINT, "--config", ESLINT_CONFIG, "--format", "json", name],
                       capture_output=True, text=True, timeout=SECONDS, cwd=folder)
    try:
        reports = json.loads(p.stdout or "[]")
    except ValueError:
        reports = None
    if p.returncode not in (0, 1) or not isinstance(reports, list) or len(reports) != 1:
        raise RuntimeError("ESLint failed (status %d): %s"
                           % (p.returncode, (p.stderr or p.stdout).strip()[-400:]))
    return ["%s:%s %s: %s" % (m.get("line"), m.get("column"), m.get("ruleId"), m["message"])
            for m in reports[0].get("messages", [])]
