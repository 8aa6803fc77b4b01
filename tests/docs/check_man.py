#!/usr/bin/env python3
"""Checks the man pages: check_man.py MAN_DIR BIN_DIR

Each page renders without a warning (man --warnings) and lexgrog finds its
NAME line; its OPTIONS section names exactly the long options that the
program's --help lists (with every subcommand's --help for the tools).
"""
import os
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^\s{2}(?:-\w, ?)?(--[a-z0-9][a-z0-9-]*)")


def help_options(program):
    def run(args):
        return subprocess.run([program] + args + ["--help"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL).stdout

    text = run([])
    options = {m.group(1) for line in text.splitlines() if (m := OPTION_LINE.match(line))}
    subcommands = re.search(r"^Subcommands:\n((?:  .*\n)+)", text, re.M)
    for line in (subcommands.group(1).splitlines() if subcommands else []):
        if not re.match(r"  \S", line):
            continue
        sub = run([line.split()[0]])
        options |= {m.group(1) for l in sub.splitlines() if (m := OPTION_LINE.match(l))}
    return options


def man_options(page):
    src = open(page, encoding="utf-8").read()
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", src, re.M | re.S).group(1)
    options = set()
    lines = section.splitlines()
    for i, line in enumerate(lines[:-1]):
        if line.startswith(".TP"):
            m = re.search(r"\\-\\-([a-z0-9][a-z0-9\\-]*)", lines[i + 1])
            if m:
                options.add("--" + m.group(1).replace("\\-", "-"))
    return options


def main():
    man_dir, bin_dir = sys.argv[1], sys.argv[2]
    pages = sorted(f for f in os.listdir(man_dir) if f.endswith(".1"))
    failures = []
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    for page in pages:
        path = os.path.join(man_dir, page)
        r = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", path], capture_output=True, text=True, env=env)
        if r.returncode != 0 or r.stderr.strip():
            failures.append("%s: man --warnings: %s" % (page, r.stderr.strip()))
        r = subprocess.run(["lexgrog", path], capture_output=True, text=True, env=env)
        if r.returncode != 0:
            failures.append("%s: lexgrog: %s" % (page, (r.stdout + r.stderr).strip()))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
            if not re.search(r'^\.SH "?%s"?$' % section, open(path, encoding="utf-8").read(), re.M):
                failures.append("%s: no %s section" % (page, section))
        program = os.path.join(bin_dir, page[:-2])
        in_help, in_man = help_options(program), man_options(path)
        if in_help != in_man:
            failures.append("%s: options only in --help: %s; only in the man page: %s"
                            % (page, sorted(in_help - in_man), sorted(in_man - in_help)))
    for f in failures:
        print("FAIL " + f)
    print("%d man pages, %d failures" % (len(pages), len(failures)))
    return 1 if failures or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
