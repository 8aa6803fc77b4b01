#!/usr/bin/env python3
"""Runs the example commands of every README as a user would.

Usage: run_examples.py SOURCE_DIR PREFIX

PREFIX holds an installed suite (cmake --install --prefix PREFIX). Each
fenced block marked `sh` runs as one bash script (set -e) in a fresh empty
folder, with PREFIX/bin first on PATH and the README's /usr/local read as
PREFIX; it must succeed within its time limit. A block marked `sh live`
needs hardware (sound card, rig, serial port, print queue) or waits for the
air: each of its commands runs alone and may still be running after a few
seconds (then it is stopped) or end with a message on standard error that
says what is missing (picdump prints its messages on standard output); a bad option (exit code 2) or a silent failure fails.
Blocks without `sh` (the quick start, install and build commands, which
run at the top of the checkout) are not run here.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```(sh(?: live)?)\n(.*?)^```", re.S | re.M)
TIME_LIMIT_S = 120
LIVE_LIMIT_S = 5


def readmes(top):
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
        if "README.md" in files:
            yield os.path.join(root, "README.md")


def commands(script):
    """The block's commands, continuation lines joined."""
    out, cur = [], ""
    for line in script.splitlines():
        if line.rstrip().endswith("\\"):
            cur += line.rstrip()[:-1] + " "
            continue
        cur += line
        if cur.strip() and not cur.strip().startswith("#"):
            out.append(cur)
        cur = ""
    return out


def run(script, env, limit):
    """Runs `script` in a fresh folder, in a process group of its own that
    is stopped whole when the time is up."""
    with tempfile.TemporaryDirectory(prefix="rs-readme-") as work:
        p = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", script], cwd=work, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
        try:
            out, err = p.communicate(timeout=limit)
            return subprocess.CompletedProcess(p.args, p.returncode, out, err)
        except subprocess.TimeoutExpired as e:
            os.killpg(p.pid, signal.SIGKILL)
            p.communicate()
            return e


def main():
    top, prefix = sys.argv[1], os.path.abspath(sys.argv[2])
    env = dict(os.environ, PATH=prefix + "/bin:" + os.environ.get("PATH", ""))
    env.pop("DISPLAY", None)
    failures, count = [], 0
    for path in readmes(top):
        text = open(path, encoding="utf-8").read()
        for m in BLOCK.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            where = "%s:%d" % (os.path.relpath(path, top), line)
            script = m.group(2).replace("/usr/local", prefix)
            count += 1
            if m.group(1) == "sh":
                r = run(script, env, TIME_LIMIT_S)
                if isinstance(r, subprocess.TimeoutExpired):
                    failures.append("%s: still running after %d s" % (where, TIME_LIMIT_S))
                elif r.returncode != 0:
                    failures.append("%s: exit %d\n%s%s" % (where, r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
                continue
            for cmd in commands(script):
                r = run(cmd, env, LIVE_LIMIT_S)
                if isinstance(r, subprocess.TimeoutExpired):
                    continue
                if r.returncode == 2 or (r.returncode != 0 and not (r.stderr + r.stdout).strip()):
                    failures.append("%s: '%s' failed (exit %d): %s" % (where, cmd, r.returncode, r.stderr.strip()))
    for f in failures:
        print("FAIL " + f)
    print("%d README example blocks, %d failed" % (count, len(failures)))
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
