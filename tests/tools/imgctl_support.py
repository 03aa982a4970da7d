"""What the tests of imgctl share besides their fixtures (conftest.py): the checks, the runs of
the program, the shell's transcripts, boards and the key table."""
import json
import os
import pty
import re
import resource
import select
import shutil
import subprocess

# The bound of one run of the program (no timing is measured).
TIMEOUT = 300
CONFIG = "/mnt/mtd/code/config_file"
# The key table, relative to the source folder.
KEY_TABLE = ("src", "tables", "KeyTable.h")
# The ISP's header, whose command list names the ISP's own commands (IA_CMD_...).
ISP_HEADER = ("platform", "isp", "ia_ioctrl.h")


class Fail(AssertionError):
    """A failed check: pytest reports the test failed with its text. An Exception (not pytest's
    own outcome, a BaseException), so that a client thread that catches its failures catches
    these too."""


def check(ok, what, detail=""):
    __tracebackhide__ = True  # the test's line is the one to show
    if not ok:
        raise Fail(what + ("\n--- output ---\n" + detail if detail else ""))


class Env:
    """The program under test: run with a fresh environment of its own, in the given working
    folder (which is its TMPDIR, so its temporary device roots go there)."""

    def __init__(self, source, tool, work):
        self.source = source
        self.tool = tool
        self.work = work

    def run(self, args, stdin="", cwd=None, extra_env=None, no_core=False):
        env = dict(os.environ)
        env["TMPDIR"] = self.work
        env.pop("IMGCTL_ROOT", None)
        env.pop("IMGCTL_TIME", None)
        env.pop("IMGCTL_SENSOR_MODEL", None)
        env.pop("IMGCTL_ISP_JOURNAL", None)
        env.pop("IMGCTL_ISP_FAULTS", None)
        env.update(extra_env or {})
        # A program expected to crash leaves no core file behind.
        limit = (lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))) if no_core else None
        p = subprocess.run(self.tool + args, input=stdin, capture_output=True, text=True,
                           timeout=TIMEOUT, env=env, cwd=cwd or self.source, preexec_fn=limit)
        return p.returncode, p.stdout, p.stderr

    def at_terminal(self, args, stdin="", extra_env=None, streams=("stdout", "stderr")):
        """Runs the program with the named streams on a terminal of their own (a
        pseudo-terminal; standard input stays a pipe, so the shell reads it as a script):
        (status, what the terminal showed, as bytes, what a stream not on it got, as text)."""
        env = dict(os.environ, TMPDIR=self.work, TERM="xterm")
        for name in ["IMGCTL_ROOT", "IMGCTL_TIME", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL",
                     "NO_COLOR", "COLUMNS"]:
            env.pop(name, None)
        env.update(extra_env or {})
        master, slave = pty.openpty()
        where = {name: (slave if name in streams else subprocess.PIPE)
                 for name in ("stdout", "stderr")}
        p = subprocess.Popen(self.tool + args, stdin=subprocess.PIPE, env=env, cwd=self.source,
                             **where)
        os.close(slave)
        p.stdin.write(stdin.encode())
        p.stdin.close()
        shown = b""
        piped = (p.stdout or p.stderr)
        while True:
            ready, _, _ = select.select([master], [], [], TIMEOUT)
            if not ready:
                p.kill()
                raise Fail("%s did not end within %d s" % (args, TIMEOUT), shown.decode())
            try:
                chunk = os.read(master, 65536)
            except OSError:  # every writer closed the terminal
                chunk = b""
            if not chunk:
                break
            shown += chunk
        os.close(master)
        other = piped.read().decode() if piped is not None else ""
        if piped is not None:
            piped.close()
        return p.wait(timeout=TIMEOUT), shown, other

    def shell(self, root, commands, *extra):
        return self.run(["shell", "--root", root, "--time", "07:30", *extra],
                        "".join(c + "\n" for c in commands))


def blocks(transcript):
    """The shell's output after each command line ("> cmd"), in order: [(cmd, text)]."""
    result = []
    for line in transcript.splitlines():
        if line.startswith("> "):
            result.append([line[2:], ""])
        elif result:
            result[-1][1] += line + "\n"
    return result


def files_below(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def expect_steps(transcript, steps):
    """Each (command, expected texts) in order: the command ran, and its output holds them."""
    got = blocks(transcript)
    check(len(got) == len(steps), "the session ran %d commands, not %d" % (len(got), len(steps)),
          transcript)
    for (cmd, text), (want_cmd, wants) in zip(got, steps):
        check(cmd == want_cmd, "command %r where %r was expected" % (cmd, want_cmd), transcript)
        for want in wants:
            check(want in text, "%r: no %r in its output" % (cmd, want), text)


def bounded(env, args, stdin="", seconds=10):
    """Runs the tool as Env.run does, but a run that takes longer than the bound fails the test
    (a hostile file must be refused, not waited on)."""
    env_vars = dict(os.environ, TMPDIR=env.work)
    for name in ["IMGCTL_ROOT", "IMGCTL_TIME", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL",
                 "IMGCTL_ISP_FAULTS"]:
        env_vars.pop(name, None)
    try:
        p = subprocess.run(env.tool + args, input=stdin, capture_output=True, text=True,
                           timeout=seconds, env=env_vars, cwd=env.source)
    except subprocess.TimeoutExpired:
        raise Fail("%s did not end within %d s" % (args, seconds))
    return p.returncode, p.stdout, p.stderr


def temp_roots(env):
    return sorted(n for n in os.listdir(env.work) if n.startswith("imgctl-root."))


def key_table(env):
    """The text of the key table's header."""
    with open(os.path.join(env.source, *KEY_TABLE)) as f:
        return f.read()


def key_table_rows(env):
    """The number of rows of the key table: its KEY_ROW and KEY_ROW_NONE lines."""
    rows = len(re.findall(r"^\s*KEY_ROW(?:_NONE)?\(", key_table(env), re.M))
    check(rows > 0, "no rows found in %s" % os.path.join(*KEY_TABLE))
    return rows


def key_uses(env):
    """The use column of the key table: {name: use} of its KEY_ROW(key, cmd, handler, use, twin,
    traits, name) and KEY_ROW_NONE(key, use, name) rows."""
    text = key_table(env)
    uses = {name: use for use, name in
            re.findall(r"^\s*KEY_ROW\(\d+, \d+, \w+, (\w+), \w+, [^,]+, (\w+)\)", text, re.M)}
    uses.update({name: use for use, name in
                 re.findall(r"^\s*KEY_ROW_NONE\(\d+, (\w+), (\w+)\)", text, re.M)})
    check(len(uses) == key_table_rows(env), "the use column of %s" % os.path.join(*KEY_TABLE))
    return uses


def key_names(env):
    """The names of the key table: its rows (keys --json) and the keys without row, which the
    table's header lists as KEY(number, name)."""
    rc, out, _ = env.run(["keys", "--json"])
    check(rc == 0, "keys --json ended with %d" % rc)
    names = {r["key"]: r["name"] for r in json.loads(out)}
    for number, name in re.findall(r"^\s*KEY\((\d+), \w+, (\w+)\)", key_table(env), re.M):
        names.setdefault(int(number), name)
    return names


def copy_board(env, name, edit=None):
    board = os.path.join(env.work, name)
    shutil.copytree(os.path.join(env.source, "examples", "board"), board)
    for file, old, new in edit or []:
        path = os.path.join(board, file)
        with open(path) as f:
            content = f.read()
        check(old in content, "%s holds no %r" % (file, old))
        with open(path, "w") as f:
            f.write(content.replace(old, new))
    return board


class HalfClosed(bytes):
    """A request that Served.raw sends and then closes the sending side of the connection."""


def key_numbers(env):
    """{KEY_* name: number} from the key table."""
    return {name: number for number, name in key_names(env).items()}


def command_numbers(env):
    """{name: ISP command}: each key row's command (keys --json), under the key's name, and the
    ISP's own commands of the ISP header's command list, X(IA_CMD_name, number), under theirs."""
    rc, out, _ = env.run(["keys", "--json"])
    check(rc == 0, "keys --json ended with %d" % rc)
    numbers = {r["name"]: r["cmd"] for r in json.loads(out) if r["cmd"] is not None}
    with open(os.path.join(env.source, *ISP_HEADER)) as f:
        own = re.findall(r"^\s*X\((IA_CMD_\w+), (\d+)\)", f.read(), re.M)
    check(own, "no commands found in %s" % os.path.join(*ISP_HEADER))
    numbers.update((name, int(number)) for name, number in own)
    return numbers


def numbered(numbers, text):
    """The text with each "NAME (#)" as the tool writes a key or command, "KEY_BRIGHTNESS (34)":
    the number of the name in numbers (key_numbers or command_numbers)."""
    return re.sub(r"\b([A-Z][A-Z0-9_]*) \(#\)",
                  lambda m: "%s (%d)" % (m.group(1), numbers[m.group(1)]), text)


def pairs(numbers, *named):
    """The pair text "(key,value)(key,value)..." of (name, value)s, each key the number of its
    name in numbers (key_numbers): pairs(k, ("KEY_BRIGHTNESS", 60), ("KEY_SATURATION", 40))."""
    return "".join("(%d,%d)" % (numbers[name], value) for name, value in named)


def id_list(numbers, *names):
    """The id list "(key,key,...)" of the named keys, each the number of its name in numbers
    (key_numbers): id_list(k, "KEY_BRIGHTNESS", "KEY_SATURATION")."""
    return "(%s)" % ",".join(str(numbers[name]) for name in names)


def item_ids(env):
    """{KEY_* name: the item id text of the style} from the key table."""
    return {name: str(number) for name, number in key_numbers(env).items()}


def served_value(server, key):
    """The current value of a key, as GET /api/parameters answers it."""
    answer = server.json("GET", "/api/parameters?keys=%d" % key)
    check(answer["result"] is True, "getParameters of %d failed" % key, str(answer))
    match = re.fullmatch(r"\(%d,(-?\d+)\)" % key, answer["pairs"])
    check(match is not None, "no pair of %d in %r" % (key, answer["pairs"]))
    return int(match.group(1))
