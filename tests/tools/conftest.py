"""The fixtures of the tests of imgctl (tests/tools/test_*.py, one file per family of
subcommands). They run the real program, under the emulator of a cross build:

    pytest-3 tests/tools/test_shell.py --imgctl-tool=build/default/tools/imgctl
    pytest-3 tests/tools/test_plan.py --imgctl-emulator=qemu-arm --imgctl-emulator=-L \
        --imgctl-emulator=/ --imgctl-tool=build/armhf/tools/imgctl -k test_plan

ctest runs each file as one entry (tests/tools/CMakeLists.txt), with the source tree, the
emulator and the program as options and the fake ISP libraries in the environment. Every test
works in a fresh temporary folder of its own (the fixture work), which is also the TMPDIR of the
program (its temporary device roots go there), and which is removed after it; root names a
device root in it that does not exist yet. A file whose tests were all skipped ends with status
77, which ctest takes for a skipped entry (SKIP_RETURN_CODE).
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

import pytest

from imgctl_support import Env, Fail, HalfClosed, check

# The tests write no bytecode into the source tree.
sys.dont_write_bytecode = True

SKIPPED = 77  # the status ctest takes for a skipped entry (SKIP_RETURN_CODE)


def pytest_addoption(parser):
    group = parser.getgroup("imgctl", "the program under test")
    group.addoption("--imgctl-source", metavar="DIR",
                    default=os.path.dirname(os.path.dirname(os.path.dirname(
                        os.path.abspath(__file__)))),
                    help="the source tree (default: the one holding these tests)")
    group.addoption("--imgctl-emulator", metavar="WORD", action="append", default=[],
                    help="a word of the command put in front of the program (the emulator of a "
                         "cross build, valgrind), once per word, in order")
    group.addoption("--imgctl-tool", metavar="PROGRAM", help="the imgctl program")


# The exit status: pytest's, but 77 when no test passed and some were skipped.
_outcomes = {"passed": 0, "skipped": 0}


def pytest_runtest_logreport(report):
    if report.skipped:
        _outcomes["skipped"] += 1
    elif report.passed and report.when == "call":
        _outcomes["passed"] += 1


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _outcomes["skipped"] and not _outcomes["passed"]:
        session.exitstatus = SKIPPED


@pytest.fixture(scope="session")
def source(pytestconfig):
    """The source tree, absolute."""
    return os.path.abspath(pytestconfig.getoption("imgctl_source"))


@pytest.fixture(scope="session")
def tool(pytestconfig):
    """The command that runs the program: the emulator's words, then the program."""
    program = pytestconfig.getoption("imgctl_tool")
    if not program:
        pytest.exit("the tests of imgctl need --imgctl-tool=PROGRAM", returncode=2)
    if os.sep in program:
        program = os.path.abspath(program)  # the program runs in other folders
    return pytestconfig.getoption("imgctl_emulator") + [program]


@pytest.fixture
def work():
    """A fresh temporary folder, removed after the test."""
    path = tempfile.mkdtemp(prefix="imgctl-test.")
    yield path
    shutil.rmtree(path)


@pytest.fixture
def root(work):
    """A device root of the test's own: a path in its folder that does not exist yet."""
    return os.path.join(work, "root")


@pytest.fixture
def env(source, tool, work):
    """The program, run in the test's folder."""
    return Env(source, tool, work)


@pytest.fixture(scope="session")
def fake_isps():
    """The fake ISP libraries for check-isp --lib, {fault: path}, from the environment that
    tests/tools/CMakeLists.txt gives (IMGCTL_TEST_FAKE_ISPS: fault=path,...)."""
    found = {}
    for entry in os.environ.get("IMGCTL_TEST_FAKE_ISPS", "").split(","):
        if "=" in entry:
            name, path = entry.split("=", 1)
            found[name] = path
    check(found, "IMGCTL_TEST_FAKE_ISPS names no fake ISP library")
    return found


@pytest.fixture(scope="session")
def no_isp():
    """A library without ia_ioctrl_v2 (IMGCTL_TEST_NO_ISP)."""
    path = os.environ.get("IMGCTL_TEST_NO_ISP")
    check(path, "IMGCTL_TEST_NO_ISP names no library")
    return path


@pytest.fixture
def served(env):
    """Starts `imgctl serve` (Served) in the test's folder: served(root, listen=..., extra=...,
    expect_token=..., environment=...); root None gives no --root. Every server started is killed after the test unless it
    has ended."""
    servers = []

    def start(root, listen="127.0.0.1:0", extra=(), expect_token=False, environment=None):
        server = Served(env, root, listen, extra, expect_token, environment)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.kill()


class Served:
    """`imgctl serve` on a root, started and read up to its "serving" line (and "token:" line):
    the address to open, with the token when one is in force (ready); environment: variables set
    for it (IMGCTL_ISP_FAULTS, ...)."""

    def __init__(self, env, root, listen="127.0.0.1:0", extra=(), expect_token=False,
                 environment=None):
        env_vars = dict(os.environ, TMPDIR=env.work)
        for name in ["IMGCTL_ROOT", "IMGCTL_TIME", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL",
                     "IMGCTL_ISP_FAULTS"]:
            env_vars.pop(name, None)
        env_vars.update(environment or {})
        self.err_path = os.path.join(env.work, "serve-%d.err" % len(os.listdir(env.work)))
        self.err = open(self.err_path, "w")
        # No root: the server boots none (serve --journal).
        rooted = ["--root", root] if root is not None else []
        self.proc = subprocess.Popen(env.tool + ["serve", *rooted, "--listen", listen, *extra],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=self.err, text=True, env=env_vars, cwd=env.source)
        try:
            # A server that does not come up within the bound fails the test (no timing is
            # measured).
            timer = threading.Timer(120, self.proc.kill)
            timer.start()
            try:
                line = self.proc.stdout.readline()
                self.token = None
                if expect_token:
                    token_line = self.proc.stdout.readline()
                    check(token_line.startswith("token: "), "no token line: %r" % token_line,
                          self.stderr())
                    self.token = token_line[len("token: "):].strip()
            finally:
                timer.cancel()
            # With a token in force the address to open carries it.
            match = re.fullmatch(r"serving http://([^/]+):(\d+)/(?:\?token=(\S+))?\n", line)
            check(match is not None, "no serving line, but %r" % line, self.stderr())
            check(match.group(3) == self.token,
                  "the serving line's token %r is not the token in force %r" %
                  (match.group(3), self.token), line)
        except BaseException:
            self.kill()  # a server that did not come up is not left running
            raise
        self.ready = line.rstrip("\n")[len("serving "):]
        self.address, self.port = match.group(1), int(match.group(2))
        self.connect = "127.0.0.1" if self.address == "0.0.0.0" else self.address
        self.base = "http://%s:%d" % (self.connect, self.port)

    def stderr(self):
        if not self.err.closed:
            self.err.flush()
        with open(self.err_path) as f:
            return f.read()

    def stop(self):
        """SIGTERM: the server shuts down and ends with 0; its standard error."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Fail("the server did not end within 60 s of SIGTERM\n--- output ---\n" +
                       self.stderr())
        self.proc.stdout.close()
        check(self.proc.stdout is not None and rc == 0,
              "the server ended with %d after SIGTERM" % rc, self.stderr())
        self.err.close()
        with open(self.err_path) as f:
            return f.read()

    def kill(self):
        """Ends a server left running: SIGTERM first, so that it ends the process drawing its
        days (which removes its temporary root), SIGKILL when that does not end it."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.err.close()

    def call(self, method, path, body=None, headers=None):
        """One request through urllib, as a script on the camera's network makes it: (status,
        headers, body text). Changes carry the custom header."""
        all_headers = {"X-Imgctl-Request": "1"} if method == "POST" else {}
        if self.token:
            all_headers["X-Imgctl-Token"] = self.token
        all_headers.update(headers or {})
        data = body.encode() if body is not None else (b"" if method == "POST" else None)
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers=all_headers)
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, answer.headers, answer.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode()

    def json(self, method, path, body=None, headers=None):
        status, _, text = self.call(method, path, body, headers)
        check(status == 200, "%s %s: status %d" % (method, path, status), text)
        check(text.endswith("\n") and "\n" not in text[:-1], "%s %s: not one line" %
              (method, path), text)
        return json.loads(text)

    def raw(self, data, timeout=30):
        """Bytes sent as they are (then the sending side closed, for HalfClosed bytes); (status
        or None, body bytes) of what comes back until the server closes the connection."""
        with socket.create_connection((self.connect, self.port), timeout=timeout) as s:
            s.sendall(data)
            if isinstance(data, HalfClosed):
                s.shutdown(socket.SHUT_WR)
            got = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                got += chunk
        match = re.match(rb"HTTP/1\.[01] (\d{3}) ", got)
        return (int(match.group(1)) if match else None,
                got.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in got else b"")
