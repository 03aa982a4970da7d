"""imgctl's usage: its help texts and "imgctl help", usage errors (exit status 2, "did you mean"),
where the library's own lines go (--verbose), colour at a terminal and in a pipe, progress lines,
the bash completion, the manual page, --version of the program and of each subcommand, and the
board of an installed program."""
import gzip
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from imgctl_support import CONFIG, TIMEOUT, Env, blocks, check, copy_board

# CLI11's own type labels, which no help text shows.
CLI11_LABELS = re.compile(r"\b(TEXT|INT|UINT|FLOAT|BOOLEAN|ENUM|REQUIRED)\b")
ESCAPE = b"\x1b["
# Lines the library prints itself at every boot of the example board (its sensor lists dynamic
# commands), and on a getParameters.
LIBRARY_BOOT_LINE = "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt("
LIBRARY_GET_LINE = "@@ out_Parameters = (34,55) @@"


def help_rows(text, title):
    """The names of a help section's rows ("  name   what it is"), in order."""
    names = []
    in_section = False
    for line in text.splitlines():
        if line == title + ":":
            in_section = True
        elif in_section and not line.strip():
            break
        elif in_section:
            m = re.match(r"^  (\S.*?)(?: {2,}\S.*)?$", line)
            if m:
                names.append(m.group(1))
    return names


def subcommands(env):
    rc, out, _ = env.run(["--help"])
    check(rc == 0, "--help ended with %d" % rc, out)
    names = help_rows(out, "Subcommands")
    check("shell" in names and "help" in names, "the help lists no subcommands", out)
    return names


def serve_built(env):
    """Whether this imgctl has serve (a build option): without it, serve's help says so."""
    _, out, _ = env.run(["help", "serve"])
    return "not built in this imgctl" not in out


def usage_cases(env):
    """(arguments, the status, a text the message holds): usage errors, each named on standard
    error."""
    missing = os.path.join(env.work, "missing")
    board = os.path.join(env.source, "examples", "board")
    serve_cases = [
        (["serve", "--listen", "1.2.3:80"], 2, "--listen: expected ADDR:PORT"),
        (["serve", "--listen", "camera.example:80"], 2, "--listen: expected ADDR:PORT"),
        (["serve", "--listen", "127.0.0.1:65536"], 2, "--listen: expected ADDR:PORT"),
        (["serve", "--listen", "::1:80"], 2, "--listen: expected ADDR:PORT"),
        (["serve", "--channel", "0"], 2, "--channel"),
        (["serve", "--token-file", missing], 2, "no such file: " + missing),
        (["serve", "--token-file", env.work], 2, "a folder, not a file: " + env.work),
    ]
    return [
        ([], 2, "Usage: imgctl [OPTIONS] SUBCOMMAND"),
        (["bogus"], 2, 'imgctl: unknown subcommand "bogus" ("imgctl help" lists the subcommands)'),
        (["shel"], 2, 'imgctl: unknown subcommand "shel"; did you mean "shell"?'),
        (["sehll", "--time", "07:30"], 2, 'did you mean "shell"?'),
        (["plna", "--json"], 2, 'unknown subcommand "plna"; did you mean "plan"?'),
        (["check"], 2, 'did you mean "check-isp"?'),
        (["--verbose", "serv"], 2, 'did you mean "serve"?'),
        (["help", "shel"], 2, 'imgctl: unknown subcommand "shel"; did you mean "shell"?'),
        (["help", "shell", "extra"], 2, "extra"),
        (["shell", "--bord", missing], 2,
         'imgctl shell: unknown option "--bord"; did you mean "--board"?'),
        (["--verbos", "shell"], 2, 'imgctl: unknown option "--verbos"; did you mean "--verbose"?'),
        (["plan", "--jsno"], 2, 'imgctl plan: unknown option "--jsno"; did you mean "--json"?'),
        (["--verbose"], 2, "Usage: imgctl [OPTIONS] SUBCOMMAND"),
        (["decode"], 2, "imgctl decode: FILE is required"),
        (["diff", "a"], 2, "imgctl diff: B is required"),
        (["keys", "extra"], 2, "imgctl keys: The following argument was not expected: extra"),
        (["decode", "--xml", "f"], 2, "--xml"),
        (["shell", "--time", "7"], 2, "imgctl shell: --time: expected HH:MM"),
        (["shell", "--time", "25:00"], 2, "--time: expected HH:MM"),
        (["shell", "--channel", "0"], 2, "--channel: Value 0 not in range 1 to 16"),
        (["shell", "--channel", "one"], 2, "--channel"),
        (["shell", "--board", missing], 2, missing),
        (["check-isp", "--channel", "0"], 2, "--channel"),
        (["check-isp", "--channel", "17"], 2, "--channel"),
        (["check-isp", "--call-timeout", "0"], 2, "--call-timeout"),
        (["check-isp", "--lib"], 2, "--lib"),
        (["check-isp", "--lib", missing + ".so"], 2, "no such file: " + missing + ".so"),
        (["check-isp", "extra"], 2, "extra"),
        (["page", "--board", missing], 2, missing),
        (["page", "--diff-board", missing], 2, missing),
        (["page", "-o"], 2, "-o"),
        (["style", "--board", os.path.join(env.source, "README.md")], 2, "README.md"),
        (["plan", "--date", "2024-13-45"], 2, "imgctl plan: --date: expected YYYY-MM-DD"),
        (["plan", "--date", "2026-02-30"], 2, "--date: expected YYYY-MM-DD, a day of the calendar"),
        (["plan", "--date", "2026-02-30x"], 2, "--date: expected YYYY-MM-DD"),
        (["plan", "--date", "29.03.2026"], 2, "--date: expected YYYY-MM-DD"),
        (["plan", "--night", "20:00"], 2, "--night: expected HH:MM-HH:MM"),
        (["plan", "--night", "20:00-25:00"], 2, "--night: expected HH:MM-HH:MM"),
        (["plan", "--window", "1=8-9"], 2, "--window: expected N=HH:MM-HH:MM"),
        (["plan", "--window=-1=08:00-09:00"], 2, "--window: expected N=HH:MM-HH:MM"),
        (["plan", "--mode", "weekly"], 2, "--mode"),
        (["plan", "--channel", "17"], 2, "--channel"),
        (["get"], 2, "imgctl get: KEY is required"),
        (["get", "--channel", "17", "KEY_BRIGHTNESS"], 2, "imgctl get: --channel"),
        (["get", "--board", missing, "KEY_BRIGHTNESS"], 2, missing),
        (["get", "--jsno", "KEY_BRIGHTNESS"], 2,
         'imgctl get: unknown option "--jsno"; did you mean "--json"?'),
        (["set", "--root", env.work], 2, "imgctl set: PAIR is required"),
        (["set", "KEY_BRIGHTNESS=60"], 2, "imgctl set: --root is required"),
        (["list", "--root"], 2, "imgctl list: --root"),
        (["list", "extra"], 2, "imgctl list: The following argument was not expected: extra"),
        (["lsit"], 2, 'unknown subcommand "lsit"; did you mean "list"?'),
        (["replay"], 2, "imgctl replay: JOURNAL is required"),
        (["replay", "--since", "yesterday", "j"], 2,
         "imgctl replay: --since: expected seconds or YYYY-MM-DDTHH:MM:SS"),
        (["replay", "--model", missing, "j"], 2, "no such file: " + missing),
        (["replay", "--board", missing, "j"], 2, missing),
        (["replya", "j"], 2, 'did you mean "replay"?'),
        (["update-check"], 2, "imgctl update-check: --from is required"),
        (["update-check", "--from", missing], 2, missing),
        (["update-check", "--from", board, "--channel", "0"], 2, "imgctl update-check: --channel"),
        (["update-check", "--from", board, "--root", missing], 2, missing),
        (["update-chek"], 2, 'did you mean "update-check"?'),
    ] + (serve_cases if serve_built(env) else
         [(["serve", "--listen", "1.2.3:80"], 2, '"serve" is not built in this imgctl')])


def test_usage_errors(env):
    """Every usage error ends with 2 before anything boots: nothing on standard output, a message
    naming the program (and the subcommand) and what was wrong, with the subcommand or option
    a typo likely meant. Refused inputs (a file that is no scheme file, a library that cannot
    be loaded) end with 1: test_shell.py's and test_check_isp.py's refusals."""
    for args, status, said in usage_cases(env):
        rc, out, err = env.run(args)
        check(rc == status, "%s: status %d, not %d" % (args, rc, status), out + err)
        check(out == "" and err.startswith("imgctl") and said in err,
              "%s: the message does not say %r" % (args, said), out + err)
    # A window for a scheme the board lacks is one too, known once the board is booted.
    rc, out, err = env.run(["plan", "--window", "7=01:00-02:00"])
    check(rc == 2 and out == "" and "the board has user schemes 0 to 3" in err,
          "plan --window 7=...: status %d" % rc, out + err)


def test_help(env):
    """The help of the program and of each subcommand: status 0, without CLI11's type labels but
    with the values the options take as the code names them, within the terminal's width (80 in
    a pipe), the example board's real path as the default board; "imgctl help [SUB]" is the same
    text; the shell's help lists every command its own "help" does."""
    names = subcommands(env)
    rc, top, _ = env.run(["--help"], extra_env={"COLUMNS": ""})
    rc_help, top_help, _ = env.run(["help"], extra_env={"COLUMNS": ""})
    check(rc == 0 and rc_help == 0 and top_help == top, "imgctl help is not imgctl --help",
          top_help)
    for title in ["Options", "Subcommands", "Environment", "Files", "Exit status", "Examples"]:
        check(help_rows(top, title), "the help has no section %r" % title, top)
    board = os.path.realpath(os.path.join(env.source, "examples", "board"))
    for width in ["", "60", "132"]:
        for args in [[]] + [[name] for name in names]:
            rc, out, err = env.run(["help"] + args, extra_env={"COLUMNS": width})
            rc_sub, out_sub, _ = env.run(args + ["--help"], extra_env={"COLUMNS": width})
            check(rc == 0 and rc_sub == 0 and out == out_sub,
                  "help %s is not %s --help (%d, %d)" % (args, args, rc, rc_sub), out + err)
            check(CLI11_LABELS.search(out) is None,
                  "help %s shows CLI11's label %r" % (args, CLI11_LABELS.search(out) and
                                                     CLI11_LABELS.search(out).group(0)), out)
            limit = int(width or 80)
            for line in out.splitlines():
                check(len(line) <= limit or " " not in line.strip(),
                      "help %s at %d columns: a line of %d" % (args, limit, len(line)), line)
    wide = {"COLUMNS": "1000"}
    with_serve = serve_built(env)
    help_wants = [("shell", ["--root DIR ", "--time HH:MM ", "--channel N "]),
                  ("plan", ["--date YYYY-MM-DD ", "--window N=HH:MM-HH:MM ",
                            "--mode schedule|daynight "]),
                  ("check-isp", ["--lib PATH ", "--call-timeout SECONDS "]),
                  ("decode", ["Usage: imgctl decode [OPTIONS] FILE\n"]),
                  ("get", ["Usage: imgctl get [OPTIONS] KEY...\n", "--board DIR ",
                           "--channel N "]),
                  ("set", ["Usage: imgctl set [OPTIONS] PAIR...\n", "--root DIR "]),
                  ("list", ["--root DIR ", "--json "]),
                  ("replay", ["Usage: imgctl replay [OPTIONS] JOURNAL\n", "--since TIME ",
                              "--key KEY ", "--model FILE ", "--svg FILE "]),
                  ("update-check", ["--from OLD_BOARD ", "--to NEW_BOARD ", "--root ROOT "])]
    if with_serve:
        help_wants.append(("serve", ["--listen ADDR:PORT ", "--token-file FILE "]))
    for name, wants in help_wants:
        _, out, _ = env.run(["help", name], extra_env=wide)
        for want in wants:
            check(want in out, "help %s lacks %r" % (name, want), out)
    for name in ["shell", "style", "page", "plan", "get", "set", "list", "update-check"] + \
            (["serve"] if with_serve else []):
        _, out, _ = env.run(["help", name], extra_env=wide)
        check("(default: the example board %s)" % board in out,
              "help %s does not name the default board %s" % (name, board), out)
        check("examples/board)" not in out.replace(board, ""),
              "help %s names a relative board" % name, out)

    # The shell's commands, as its help lists them and as its own "help" does.
    _, out, _ = env.run(["help", "shell"], extra_env=wide)
    listed = [row.split()[0] for row in help_rows(out, "Commands")]
    rc, session, _ = env.run(["shell"], "help\nquit\n")
    own = [line.split()[0] for line in blocks(session)[0][1].splitlines()[1:]
           if line.startswith("    ")]
    check(rc == 0 and own and listed[:len(own)] == own,
          "help shell lists %s, the shell's help %s" % (listed, own), out + session)


def test_verbose(env, root, served):
    """The library's own lines (its boot lines, "@@ out_Parameters") stay out of the answers
    unless --verbose, before or after the subcommand: then the shell shows them in order among
    its answers, the other subcommands on standard error, their answers unchanged."""
    rc, out, err = env.shell(root, ["get (34)", "quit"])
    check(rc == 0 and LIBRARY_BOOT_LINE not in out + err and "@@" not in out + err,
          "the shell shows the library's lines without --verbose", out + err)
    check("KEY_BRIGHTNESS (34) = 55" in out, "the shell's answer is missing", out)
    for where in ["before", "after"]:
        args = (["--verbose", "shell"] if where == "before" else ["shell", "-v"])
        rc, out, err = env.run(args + ["--root", root], "get (34)\nquit\n")
        check(rc == 0 and LIBRARY_BOOT_LINE in out, "--verbose %s the subcommand: no library "
              "line of the boot in the transcript" % where, out + err)
        get = [text for cmd, text in blocks(out) if cmd == "get (34)"]
        check(get and LIBRARY_GET_LINE in get[0] and "KEY_BRIGHTNESS (34) = 55" in get[0],
              "--verbose %s: the library's line is not among the answers of its command" % where,
              out)

    for args in [["plan", "--json"], ["style"], ["page"], ["get", "KEY_BRIGHTNESS"],
                 ["list", "--json"],
                 ["update-check", "--from", os.path.join(env.source, "examples", "board")]]:
        rc, quiet, quiet_err = env.run(args)
        rc_v, loud, loud_err = env.run(["--verbose"] + args)
        check(rc == 0 and rc_v == 0, "%s: status %d, with --verbose %d" % (args, rc, rc_v),
              quiet_err + loud_err)
        check(LIBRARY_BOOT_LINE not in quiet + quiet_err,
              "%s shows the library's lines without --verbose" % args, quiet_err)
        check(LIBRARY_BOOT_LINE in loud_err and LIBRARY_BOOT_LINE not in loud,
              "%s --verbose: the library's lines are not on standard error alone" % args,
              loud_err)
        # The page names its temporary root nowhere; the answers are the same.
        check(quiet == loud, "%s: --verbose changed the answer" % args)

    # set's answer names its root: the same root twice, the second set of a value held already.
    for args in [["set", "--root", root, "KEY_BRIGHTNESS=61"]]:
        rc, quiet, quiet_err = env.run(args)
        rc_v, loud, loud_err = env.run(["--verbose"] + args)
        check(rc == 0 and rc_v == 0 and LIBRARY_BOOT_LINE not in quiet + quiet_err + loud and
              LIBRARY_BOOT_LINE in loud_err and "KEY_BRIGHTNESS" in quiet + loud,
              "set: the library's lines on standard error only with --verbose",
              quiet + quiet_err + loud + loud_err)

    if not serve_built(env):
        return
    quiet = served(os.path.join(env.work, "root-quiet"))
    loud = served(os.path.join(env.work, "root-loud"), extra=["--verbose"])
    check(quiet.json("GET", "/api/info")["result"] is True, "the server does not answer")
    check(loud.json("GET", "/api/parameters?keys=34")["pairs"] == "(34,55)",
          "the verbose server does not answer")
    quiet_err, loud_err = quiet.stop(), loud.stop()
    check(LIBRARY_BOOT_LINE not in quiet_err and LIBRARY_BOOT_LINE in loud_err and
          LIBRARY_GET_LINE in loud_err,
          "serve: the library's lines on standard error only with --verbose", loud_err)


def debug_root(env, root):
    """A device root whose debug control file turns the library's coloured reports on."""
    rc, out, _ = env.shell(root, ["quit"])
    check(rc == 0, "the first boot ended with %d" % rc, out)
    with open(os.path.join(root, "tmp", "Debug.sign"), "w") as f:
        f.write("6\n0\n")


def test_colour(env, root):
    """Colour only at a terminal, and not when NO_COLOR is set and not empty: the tool's own (the
    check-isp verdicts) and the library's reports, which --verbose shows without their colour
    codes in a pipe."""
    rc, out, err = env.run(["check-isp"])
    check(rc == 0 and "\n" + "PASS " in "\n" + out and "\x1b" not in out + err,
          "check-isp in a pipe: colour codes", out)
    debug_root(env, root)
    rc, out, err = env.run(["--verbose", "shell", "--root", root], "quit\n")
    check(rc == 0 and "[sensor dbg]" in out and "\x1b" not in out + err,
          "the library's reports in a pipe: not shown, or with their colour codes", out)
    rc, out, err = env.run(["shell", "--root", root], "quit\n")
    check(rc == 0 and "[sensor" not in out + err, "the library's reports without --verbose", out)

    for no_colour, coloured in [(None, True), ("", True), ("1", False), ("no", False)]:
        extra = {} if no_colour is None else {"NO_COLOR": no_colour}
        rc, shown, _ = env.at_terminal(["check-isp"], extra_env=extra)
        check(rc == 0 and (b"\x1b[32mPASS\x1b[0m " in shown) == coloured and
              (ESCAPE in shown) == coloured,
              "check-isp at a terminal, NO_COLOR=%r: colour %s" % (no_colour, not coloured),
              shown.decode(errors="replace")[:2000])
        rc, shown, _ = env.at_terminal(["--verbose", "shell", "--root", root], "quit\n",
                                       extra_env=extra)
        reports = [l for l in shown.split(b"\n") if b"[sensor dbg]" in l]
        check(rc == 0 and reports and any(ESCAPE in l for l in reports) == coloured,
              "the library's reports at a terminal, NO_COLOR=%r: colour %s" %
              (no_colour, not coloured), shown.decode(errors="replace")[:2000])
    # The answers at a terminal, the library's lines in a pipe: each stream as it is.
    rc, shown, piped = env.at_terminal(["--verbose", "style", "--board", copy_board(env, "b")],
                                       streams=("stdout",))
    check(rc == 0 and LIBRARY_BOOT_LINE in piped and "\x1b" not in piped and b"<tab" in shown,
          "style: the answer at the terminal, the library's lines in the pipe", piped)


def test_progress(env, fake_isps):
    """plan and check-isp tell their progress on standard error where it is a terminal, once
    their work takes more than a second, and erase it; never in a pipe."""
    args = ["plan", "--date", "2026-03-29", "--mode", "schedule", "--window", "0=08:00-12:00",
            "--window", "1=12:00-20:00"]
    rc, answer, err = env.run(args)
    check(rc == 0 and err == "", "plan in a pipe wrote to standard error", err)
    # Its scheduler turns, one at each switch and about a second each, take more than a second.
    rc, shown, out = env.at_terminal(args, streams=("stderr",))
    text = shown.decode()
    check(rc == 0 and out == answer, "plan with its progress: another answer (%d)" % rc, out)
    check(re.search(r"\rimgctl: planning the day: the scheduler's turn at \d\d:\d\d",
                    text) is not None, "no progress of plan at the terminal", repr(text))
    check(text.endswith("\r") and text.rstrip("\r").split("\r")[-1].strip() == "",
          "the progress line of plan is not erased at the end", repr(text[-200:]))

    # A call that does not return keeps the checks for --call-timeout seconds.
    hang = ["check-isp", "--lib", fake_isps["hang"], "--call-timeout", "3"]
    rc, out, err = env.run(hang)
    check(rc == 1 and "\r" not in err, "check-isp in a pipe: progress on standard error", err)
    rc, shown, out = env.at_terminal(hang, streams=("stderr",))
    text = shown.decode()
    check(rc == 1 and re.search(r"\rimgctl check-isp: \d+ checks done, in ia_ioctrl_v2\(0, 2528,",
                                text) is not None,
          "no progress of check-isp naming the call it waits for", repr(text))
    check("FAIL hang" in out and "\r" not in out, "the checks' lines", out)


def completions(env, lines):
    """What the bash completion script the program prints offers for each command line (the
    word at its end completed, an empty word after a blank)."""
    script = os.path.join(env.work, "imgctl.bash")
    rc, text, err = env.run(["--bash-completion"])
    check(rc == 0 and "complete -F _imgctl imgctl" in text, "no completion script", text + err)
    with open(script, "w") as f:
        f.write(text)
    driver = ". \"$1\"\nshift\nfor line in \"$@\"; do\n" \
             "  read -ra COMP_WORDS <<< \"$line\"\n" \
             "  [[ $line == *' ' ]] && COMP_WORDS+=('')\n" \
             "  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n" \
             "  _imgctl imgctl\n" \
             "  echo \"${COMPREPLY[*]}\"\n" \
             "done\n"
    p = subprocess.run(["bash", "-c", driver, "bash", script] + lines, capture_output=True,
                       text=True, timeout=TIMEOUT, cwd=env.work)
    check(p.returncode == 0, "bash could not run the completion: %s" % p.stderr)
    got = p.stdout.split("\n")[:len(lines)]
    return {line: answer.split() for line, answer in zip(lines, got)}


def test_bash_completion(env):
    """The completion script, sourced in bash, completes each subcommand and each option of a
    subcommand from the beginning of its word, the values the options take (folders, files, the
    words of --mode), nothing for a value that is no file; the build installs the same script."""
    names = subcommands(env)
    os.makedirs(os.path.join(env.work, "boards", "alpha"))
    open(os.path.join(env.work, "boards", "scheme.cfg"), "w").close()
    cases = {
        "imgctl sh": ["shell"],
        "imgctl -v sh": ["shell"],
        "imgctl ": names,
        "imgctl shell --bo": ["--board"],
        "imgctl shell --board boards/a": ["boards/alpha"],
        "imgctl shell --time ": [],
        "imgctl plan --mode ": ["schedule", "daynight"],
        "imgctl plan --mode d": ["daynight"],
        "imgctl help che": ["check-isp"],
        "imgctl decode boards/sch": ["boards/scheme.cfg"],
        "imgctl replay boards/sch": ["boards/scheme.cfg"],
        "imgctl replay --svg boards/sch": ["boards/scheme.cfg"],
        "imgctl update-check --from boards/a": ["boards/alpha"],
        "imgctl update-check --root boards/": ["boards/alpha"],
        "imgctl get --root boards/": ["boards/alpha"],
        "imgctl up": ["update-check"],
        "imgctl --verb": ["--verbose"],
        "imgctl bogus --": [],
    }
    options = {}
    for name in names:
        _, out, _ = env.run(["help", name], extra_env={"COLUMNS": "1000"})
        options[name] = [word.rstrip(",") for row in help_rows(out, "Options")
                         for word in row.split() if word.startswith("--")]
        check(options[name], "help %s lists no options" % name, out)
        cases["imgctl " + name[:3]] = [n for n in names if n.startswith(name[:3])]
    for name, words in options.items():
        for word in words:
            cases["imgctl %s %s" % (name, word)] = [w for w in words if w.startswith(word)]
    got = completions(env, list(cases))
    for line, want in cases.items():
        check(sorted(got[line]) == sorted(want), "%r completes to %s, not %s" %
              (line, got[line], want))

    installed = os.path.join(os.path.dirname(os.path.realpath(env.tool[-1])),
                             "imgctl.bash-completion")
    if os.path.exists(installed):
        with open(installed) as f:
            check(f.read() == env.run(["--bash-completion"])[1],
                  "the build's completion script is not what the program prints")


def test_manual_page(env):
    """The manual page, made from the program's help as the build makes it: it renders without a
    warning, holds each section, every subcommand the program has, the shell's commands, the
    environment the program reads, and no path of the build machine."""
    page_gz = os.path.join(env.work, "imgctl.1.gz")
    board = os.path.realpath(os.path.join(env.source, "examples", "board"))
    p = subprocess.run([sys.executable, os.path.join(env.source, "tools", "make-manpage.py"),
                        page_gz, "--board", board + "=/usr/share/imgctl/board"] + env.tool,
                       capture_output=True, text=True, timeout=TIMEOUT)
    check(p.returncode == 0, "make-manpage.py ended with %d" % p.returncode, p.stderr)
    with gzip.open(page_gz, "rt", encoding="utf-8") as f:
        roff = f.read()
    page = os.path.join(env.work, "imgctl.1")
    with open(page, "w") as f:
        f.write(roff)
    renderers = []
    if shutil.which("man"):
        renderers.append(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page])
    if shutil.which("groff"):
        renderers.append(["groff", "-man", "-ww", "-z", "-Tutf8", page])
    if not renderers:
        pytest.skip("neither man nor groff is installed")
    for renderer in renderers:
        r = subprocess.run(renderer, capture_output=True, text=True, timeout=TIMEOUT,
                           env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
        check(r.returncode == 0 and r.stderr == "", "%s warns" % renderer[0], r.stderr)

    heads = re.findall(r'^\.SH "?([^"\n]+)"?$', roff, re.M)
    for want in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SUBCOMMANDS", "SHELL COMMANDS",
                 "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"]:
        check(want in heads, "the page has no section %s" % want, "\n".join(heads))
    names = subcommands(env)
    check(re.findall(r"^\.SS (.+)$", roff, re.M) == [n.replace("-", "\\-") for n in names],
          "the page's subcommands are not the program's %s" % names, roff)

    def section(head):
        start = re.search(r'^\.SH "?%s"?$' % head, roff, re.M).end()
        end = roff.find("\n.SH ", start)
        return roff[start:end if end >= 0 else len(roff)]

    rc, session, _ = env.run(["shell"], "help\nquit\n")
    commands = [line.split()[0] for line in blocks(session)[0][1].splitlines()[1:]
                if line.startswith("    ")]
    shell_commands = section("SHELL COMMANDS")
    for command in commands:
        check("\\fB" + command.replace("-", "\\-") in shell_commands,
              "the page lacks the shell's command %s" % command, shell_commands)
    environment = section("ENVIRONMENT")
    for name in ["IMGCTL_ROOT", "IMGCTL_SENSOR_MODEL", "IMGCTL_ISP_JOURNAL", "IMGCTL_TIME",
                 "NO_COLOR"]:
        check("\\fB" + name + "\\fR" in environment,
              "the page's ENVIRONMENT lacks %s" % name, environment)
    check(env.source not in roff and board not in roff and
          "/usr/share/imgctl/board" in section("FILES"),
          "the page names a path of the build machine, not the installed board")


def project_version(env):
    with open(os.path.join(env.source, "CMakeLists.txt")) as f:
        m = re.search(r"^project\(imgctl VERSION ([0-9.]+)", f.read(), re.M)
    check(m is not None, "CMakeLists.txt names no project version")
    return m.group(1)


def test_version(env):
    """--version of the program and of each subcommand: the project's version, status 0."""
    expected = "imgctl %s\n" % project_version(env)
    for args in [["--version"]] + [[sub, "--version"] for sub in subcommands(env)]:
        rc, out, err = env.run(args)
        check(rc == 0 and out == expected, "%s: status %d, %r (not %r)" % (args, rc, out, expected),
              out + err)


def test_installed_board(env):
    """The default board is found from the program's own folder (../share/imgctl/board), as
    installed: a copy of the program without that folder has no board (no path of the build
    machine is compiled in); with a board there, it uses that one, and its help names it; the
    build tree's program finds examples/board."""
    prefix = os.path.join(env.work, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    tool = os.path.join(prefix, "bin", "imgctl")
    shutil.copy2(env.tool[-1], tool)
    # The build tree's program finds its libraries relative to its own folder ($ORIGIN/../src,
    # $ORIGIN/../platform): the copy gets the same neighbours, and nothing else of the tree.
    built = os.path.dirname(os.path.dirname(os.path.realpath(env.tool[-1])))
    for folder in ("src", "platform"):
        os.symlink(os.path.join(built, folder), os.path.join(prefix, folder))
    installed = Env(env.source, env.tool[:-1] + [tool], env.work)
    rc, out, err = installed.run(["style"])
    check(rc == 1 and "no board" in err, "a copy without share/imgctl/board: status %d" % rc,
          out + err)
    rc, out, _ = installed.run(["help", "style"], extra_env={"COLUMNS": "1000"})
    check(rc == 0 and "(default: none here: no example board is installed beside imgctl)" in out,
          "the help of a copy without a board names one", out)

    board = copy_board(env, "board", [("Style.xml", '<tab key="scheme" name="Schemes">',
                                       '<tab key="scheme" name="Schemes of the installed board">')])
    os.makedirs(os.path.join(prefix, "share", "imgctl"))
    os.rename(board, os.path.join(prefix, "share", "imgctl", "board"))
    rc, out, err = installed.run(["style"])
    check(rc == 0, "style with the installed board ended with %d: %s" % (rc, err), out)
    tabs = {t.get("key"): t.get("name") for t in ET.fromstring(out.encode()).iter("tab")}
    check(tabs.get("scheme") == "Schemes of the installed board",
          "the installed board's style was not used", out)
    rc, out, _ = installed.run(["help", "style"], extra_env={"COLUMNS": "1000"})
    check("(default: the example board %s)" %
          os.path.realpath(os.path.join(prefix, "share", "imgctl", "board")) in out,
          "the help of the installed program does not name its board", out)

    rc, out, err = env.run(["style"])
    rc_source, out_source, _ = env.run(["style", "--board",
                                        os.path.join(env.source, "examples", "board")])
    check(rc == 0 and rc_source == 0 and out == out_source,
          "the build tree's program did not default to examples/board (%d): %s" % (rc, err), out)
