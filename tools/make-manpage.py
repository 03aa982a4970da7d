#!/usr/bin/env python3
"""Writes imgctl's manual page (gzip-compressed roff) from the program's own help.

    make-manpage.py OUTPUT.1.gz [--board FOUND=SHOWN] TOOL...

TOOL is the program, with an emulator in front of it if need be. The page holds what the program
says: its --version, its help (description, options, the list of subcommands, the environment,
files, exit status and examples, the footer) and each subcommand's help, the shell's commands in
a section of their own. --board names the example board's path as the program finds it here and
the path the page shows instead (the installed one), so that the page holds no path of the build
machine. The page carries no date and the archive no time stamp or file name: the same program
gives the same file.
"""
import gzip
import os
import re
import subprocess
import sys

# The help's sections that are sections of the page, by their titles in the help.
PAGE_SECTIONS = ["Environment", "Files", "Exit status", "Examples"]


class Tool:
    def __init__(self, words, replacements):
        self.words = words
        self.replacements = replacements

    def run(self, args):
        # Laid out without wrapping (roff fills the paragraphs), without colour.
        env = dict(os.environ, COLUMNS="100000", NO_COLOR="1")
        p = subprocess.run(self.words + args, capture_output=True, text=True, timeout=120,
                           env=env)
        if p.returncode != 0:
            sys.exit("%s %s ended with %d: %s" % (" ".join(self.words), " ".join(args),
                                                    p.returncode, p.stderr))
        text = p.stdout
        for found, shown in self.replacements:
            text = text.replace(found, shown)
        return text


def parse_help(text):
    """A help text as {description, usage, sections: [(title, [(name, text)])], footer}: a row
    without text (a name alone, no line of text below it) is a paragraph of its section."""
    lines = text.rstrip("\n").split("\n")
    help_ = {"description": [], "usage": "", "sections": [], "footer": []}
    i = 0
    while i < len(lines) and not lines[i].startswith("Usage: "):
        if lines[i].strip():
            help_["description"].append(lines[i])
        i += 1
    if i == len(lines):
        sys.exit("a help text without a usage line:\n" + text)
    help_["usage"] = lines[i][len("Usage: "):]
    section = None
    i += 1
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            section = None
        elif section is None and re.match(r"^\S.*:$", line):
            section = (line[:-1], [])
            help_["sections"].append(section)
        elif section is not None and line.startswith("  "):
            m = re.match(r"^  (\S.*?)(?: {2,}(\S.*))?$", line)
            name, what = m.group(1), m.group(2)
            if what is None and i + 1 < len(lines) and re.match(r"^ {3,}\S", lines[i + 1]):
                what = lines[i + 1].strip()
                i += 1
            section[1].append((name, what) if what is not None else (None, name))
        else:
            help_["footer"].append(line)
        i += 1
    return help_


def roff_text(text):
    """A line of text for roff: backslashes escaped, minus signs as such, no line starting with a
    control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def paragraphs(texts):
    out = []
    for text in texts:
        out += [".PP", roff_text(text)]
    return out


def tag(name):
    """A row's name as roff: bold, but the value of an option ("--board DIR") in italics."""
    if not name.startswith("-"):
        return "\\fB" + roff_text(name) + "\\fR"
    words = name.split(" ")
    names = [w for w in words if w.startswith("-")]
    values = words[len(names):]
    out = "\\fB" + roff_text(" ".join(names)) + "\\fR"
    if values:
        out += " \\fI" + roff_text(" ".join(values)) + "\\fR"
    return out


def rows(entries):
    """A list of (name, text) as tagged paragraphs; a text alone as a paragraph."""
    out = []
    for name, what in entries:
        if name is None:
            out += [".PP", roff_text(what)]
        else:
            out += [".TP", tag(name), roff_text(what)]
    return out


def synopsis(usage):
    """A usage line, "imgctl plan [OPTIONS]", as roff: the command in bold, the rest in italics."""
    words = usage.split()
    command = [w for w in words if re.fullmatch(r"[a-z][a-z0-9-]*", w)]
    rest = words[len(command):]
    line = "\\fB" + roff_text(" ".join(command)) + "\\fR"
    for word in rest:
        m = re.fullmatch(r"(\[?)([^\[\]]+)(\]?)", word)
        if m:
            line += " " + m.group(1) + "\\fI" + roff_text(m.group(2)) + "\\fR" + m.group(3)
        else:
            line += " " + roff_text(word)
    return line


def section(help_, title):
    for name, entries in help_["sections"]:
        if name == title:
            return entries
    return []


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    output = args.pop(0)
    replacements = []
    while args and args[0] == "--board":
        found, _, shown = args[1].partition("=")
        replacements.append((found, shown))
        args = args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    tool = Tool(args, replacements)
    version = tool.run(["--version"]).strip()
    top = parse_help(tool.run(["--help"]))
    names = [name for name, _ in section(top, "Subcommands") if name is not None]
    if not names:
        sys.exit("the help of %s lists no subcommand" % " ".join(args))
    description = " ".join(top["description"])
    if description.startswith("imgctl: "):
        description = description[len("imgctl: "):]
    subs = {name: parse_help(tool.run([name, "--help"])) for name in names}

    page = [
        '.TH IMGCTL 1 "" "%s" "User Commands"' % roff_text(version),
        ".SH NAME",
        "imgctl \\- " + roff_text(description),
        ".SH SYNOPSIS",
        synopsis(top["usage"]),
    ]
    for name in names:
        page += [".br", synopsis(subs[name]["usage"])]
    page += [".SH DESCRIPTION", roff_text(description[:1].upper() + description[1:]) + "."]
    page += paragraphs(top["footer"])
    page += [".SH OPTIONS"] + rows(section(top, "Options"))
    page.append(".SH SUBCOMMANDS")
    commands = []  # (subcommand, its command list): sections of their own
    for name in names:
        sub = subs[name]
        page += [".SS " + roff_text(name)]
        page += [roff_text(" ".join(sub["description"]))]
        page += [".PP", "Usage: " + synopsis(sub["usage"])]
        for title, entries in sub["sections"]:
            if title == "Commands":
                commands.append((name, entries))
                page += [".PP", "Its commands: see \\fB" + roff_text(name.upper()) +
                         " COMMANDS\\fR below."]
                continue
            page += [".PP", "\\fB" + roff_text(title) + ":\\fR"] + rows(entries)
        page += paragraphs(sub["footer"])
    for name, entries in commands:
        page += ['.SH "%s COMMANDS"' % roff_text(name.upper())] + rows(entries)
    for title, entries in top["sections"]:
        if title in PAGE_SECTIONS:
            page += ['.SH "%s"' % roff_text(title.upper())] + rows(entries)
    page += [".SH VERSION", roff_text(version)]
    # One paragraph break where paragraphs and section heads meet.
    page = [line for i, line in enumerate(page)
            if not (line == ".PP" and (i + 1 == len(page) or
                                       page[i + 1] in (".PP", ".TP") or
                                       page[i + 1].startswith((".SH", ".SS"))))]
    page = [line for i, line in enumerate(page)
            if not (line == ".PP" and i > 0 and page[i - 1].startswith((".SH", ".SS")))]
    text = "\n".join(page) + "\n"
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as f:
            f.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
