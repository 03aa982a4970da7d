"""imgctl's usage, its version and the board it takes by default: --help and usage errors,
--version of the program and of each subcommand, the board of an installed program."""
import os
import re
import shutil
import xml.etree.ElementTree as ET

from imgctl_support import Env, check, copy_board


def test_usage(env):
    """--help for the program and each subcommand; usage errors end with 2."""
    rc, out, _ = env.run(["--help"])
    check(rc == 0, "--help ended with %d" % rc, out)
    for sub in ["shell", "get", "set", "list", "decode", "diff", "keys", "style", "page",
                "check-isp", "serve"]:
        check("\n  " + sub + " " in out, "--help does not list %s" % sub, out)
        rc, sub_out, _ = env.run([sub, "--help"])
        check(rc == 0 and "Usage:" in sub_out, "%s --help ended with %d" % (sub, rc), sub_out)
    for args in [[], ["bogus"], ["decode"], ["diff", "a"], ["keys", "extra"],
                 ["shell", "--time", "25:00"], ["shell", "--channel", "0"], ["decode", "--xml", "f"],
                 ["check-isp", "--channel", "0"], ["check-isp", "--channel", "17"],
                 ["check-isp", "--lib"], ["check-isp", "extra"],
                 ["page", "--board", os.path.join(env.work, "missing")], ["page", "-o"],
                 ["serve", "--listen", "1.2.3:80"], ["serve", "--listen", "camera.example:80"],
                 ["serve", "--listen", "127.0.0.1:65536"], ["serve", "--listen", "::1:80"],
                 ["serve", "--channel", "0"], ["get", "--channel", "17", "KEY_BRIGHTNESS"],
                 ["list", "--root"], ["set", "--root", env.work]]:
        rc, out, err = env.run(args)
        check(rc == 2, "%s: status %d, not 2" % (args, rc), out + err)


def project_version(env):
    with open(os.path.join(env.source, "CMakeLists.txt")) as f:
        m = re.search(r"^project\(imgctl VERSION ([0-9.]+)", f.read(), re.M)
    check(m is not None, "CMakeLists.txt names no project version")
    return m.group(1)


def test_version(env):
    """--version of the program and of each subcommand: the project's version, status 0."""
    expected = "imgctl %s\n" % project_version(env)
    for args in [["--version"]] + [[sub, "--version"] for sub in
                                    ["shell", "get", "set", "list", "decode", "diff", "keys",
                                     "style", "page", "check-isp"]]:
        rc, out, err = env.run(args)
        check(rc == 0 and out == expected, "%s: status %d, %r (not %r)" % (args, rc, out, expected),
              out + err)


def test_installed_board(env):
    """The default board is found from the program's own folder (../share/imgctl/board), as
    installed: a copy of the program without that folder has no board (no path of the build
    machine is compiled in); with a board there, it uses that one; the build tree's program finds
    examples/board."""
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

    board = copy_board(env, "board", [("Style.xml", '<tab key="scheme" name="Schemes">',
                                       '<tab key="scheme" name="Schemes of the installed board">')])
    os.makedirs(os.path.join(prefix, "share", "imgctl"))
    os.rename(board, os.path.join(prefix, "share", "imgctl", "board"))
    rc, out, err = installed.run(["style"])
    check(rc == 0, "style with the installed board ended with %d: %s" % (rc, err), out)
    tabs = {t.get("key"): t.get("name") for t in ET.fromstring(out.encode()).iter("tab")}
    check(tabs.get("scheme") == "Schemes of the installed board",
          "the installed board's style was not used", out)

    rc, out, err = env.run(["style"])
    rc_source, out_source, _ = env.run(["style", "--board",
                                        os.path.join(env.source, "examples", "board")])
    check(rc == 0 and rc_source == 0 and out == out_source,
          "the build tree's program did not default to examples/board (%d): %s" % (rc, err), out)
