#!/usr/bin/env python3
"""Makes a man page from its source: render.py SOURCE OUTPUT [PROGRAM PLATFORM_OPTIONS]

For a program of the emulated PC, @KEYS@ becomes the key table that
`PROGRAM --keys` prints and @PLATFORM_OPTIONS@ the shared option list, so
that the page says what the program says.
"""
import re
import subprocess
import sys


def roff_text(s):
    s = s.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + s if s[:1] in (".", "'") else s


def keys_roff(program):
    table = subprocess.run([program, "--keys"], check=True, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL).stdout
    rows = [line for line in table.splitlines() if line.startswith(" ")]
    width = max(len(re.split(r"\s{2,}", r.strip(), maxsplit=1)[0]) for r in rows) + 2 if rows else 8
    out = [".PD 0"]
    for line in table.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            out.append('.SS "%s"' % line.rstrip(":"))
            continue
        key, action = re.split(r"\s{2,}", line.strip(), maxsplit=1)
        out += [".TP %dn" % width, ".B %s" % roff_text(key), roff_text(action)]
    out.append(".PD")
    return "\n".join(out)


def main():
    source, output = sys.argv[1], sys.argv[2]
    page = open(source, encoding="utf-8").read()
    if len(sys.argv) > 3:
        page = page.replace("@KEYS@", keys_roff(sys.argv[3]))
        page = page.replace("@PLATFORM_OPTIONS@", open(sys.argv[4], encoding="utf-8").read().rstrip("\n"))
    if "@" in "".join(re.findall(r"@[A-Z_]+@", page)):
        sys.exit("%s: unreplaced placeholder" % source)
    open(output, "w", encoding="utf-8").write(page)


if __name__ == "__main__":
    main()
