#!/usr/bin/env python3
"""Writes imgctl's bash completion script: what the program prints for --bash-completion.

    make-completion.py OUTPUT TOOL...

TOOL is the program, with an emulator in front of it if need be. The file is written only
once the program has printed the whole script.
"""
import os
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, tool = sys.argv[1], sys.argv[2:]
    p = subprocess.run(tool + ["--bash-completion"], capture_output=True, text=True, timeout=120)
    if p.returncode != 0 or "complete -F" not in p.stdout:
        sys.exit("%s --bash-completion ended with %d: %s" % (" ".join(tool), p.returncode,
                                                               p.stderr))
    with open(output + ".tmp", "w") as f:
        f.write(p.stdout)
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
