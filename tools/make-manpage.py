#!/usr/bin/env python3
"""Writes imgctl's manual page (gzip-compressed roff) from the program's own help.

    make-manpage.py OUTPUT.1.gz TOOL...

TOOL is the program, with an emulator in front of it if need be. The page holds the program's
--version, its --help (description, usage, options, the list of subcommands, the footer) and each
subcommand's --help, so it says what the program says. The page carries no date and the archive
no time stamp or file name: the same program gives the same file.
"""
import gzip
import re
import subprocess
import sys


def run(tool, args):
    p = subprocess.run(tool + args, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        sys.exit("%s %s ended with %d: %s" % (" ".join(tool), " ".join(args), p.returncode,
                                                p.stderr))
    # The usage lines name the program as it was called: the page names it imgctl.
    return p.stdout.replace(tool[-1], "imgctl")


def roff_text(text):
    """A line of text for roff: backslashes escaped, no line starting with a control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def help_roff(lines):
    """A help text of the program as roff: a paragraph per block, a tagged paragraph per entry of
    a list ("  name   what it does", the text on the next line where the name is long)."""
    out = []
    pending = None  # an entry whose text is on the next line
    for line in lines:
        entry = re.match(r"^  (\S.*?)(?:\s{2,}(\S.*))?$", line)
        if pending is not None:
            if line.startswith(" ") and line.strip():
                out += [".TP", "\\fB" + roff_text(pending) + "\\fR", roff_text(line.strip())]
                pending = None
                continue
            out += [".TP", "\\fB" + roff_text(pending) + "\\fR"]
            pending = None
        if not line.strip():
            out.append(".PP")
        elif entry and entry.group(2):
            out += [".TP", "\\fB" + roff_text(entry.group(1)) + "\\fR", roff_text(entry.group(2))]
        elif entry:
            pending = entry.group(1)
        elif line.startswith("Usage: "):
            out += [".PP", "Usage: \\fB" + roff_text(line[len("Usage: "):]) + "\\fR"]
        elif re.match(r"^\S.*:$", line):
            out += [".PP", "\\fB" + roff_text(line) + "\\fR"]
        else:
            out += [".PP", roff_text(line)]
    if pending is not None:
        out += [".TP", "\\fB" + roff_text(pending) + "\\fR"]
    return out


def subcommands(help_text):
    """The subcommand names the help lists, in its order."""
    names = []
    in_list = False
    for line in help_text.splitlines():
        if re.match(r"^Subcommands:\s*$", line):
            in_list = True
            continue
        if in_list:
            m = re.match(r"^  (\S+)\s", line + " ")
            if m:
                names.append(m.group(1))
            elif line and not line.startswith(" "):
                in_list = False
    return names


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, tool = sys.argv[1], sys.argv[2:]
    version = run(tool, ["--version"]).strip()
    help_text = run(tool, ["--help"])
    lines = help_text.rstrip("\n").splitlines()
    description = lines[0].split(": ", 1)[1] if ": " in lines[0] else lines[0]
    names = subcommands(help_text)
    if not names:
        sys.exit("the help of %s lists no subcommand" % " ".join(tool))

    page = [
        '.TH IMGCTL 1 "" "%s" "User Commands"' % roff_text(version),
        ".SH NAME",
        "imgctl \\- " + roff_text(description),
        ".SH SYNOPSIS",
        ".B imgctl",
        ".I SUBCOMMAND",
        "[\\fIOPTIONS\\fR]",
        ".br",
        ".B imgctl",
        "[\\fB\\-\\-help\\fR] [\\fB\\-\\-version\\fR]",
        ".SH DESCRIPTION",
        roff_text(description) + ".",
        ".PP",
        "The text of \\fBimgctl \\-\\-help\\fR:",
        ".PP",
    ]
    page += help_roff(lines[1:])
    page.append(".SH SUBCOMMANDS")
    for name in names:
        sub_help = run(tool, [name, "--help"]).rstrip("\n").splitlines()
        page += [".SS " + roff_text(name)]
        page += help_roff(sub_help)
    page += [".SH VERSION", roff_text(version)]
    # One paragraph break where blank lines and section heads meet.
    page = [line for i, line in enumerate(page)
            if not (line == ".PP" and i + 1 < len(page) and page[i + 1] in (".PP", ".TP"))]
    text = "\n".join(page) + "\n"
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as f:
            f.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
