#!/usr/bin/env python3
"""Live operation benchmark: how late decoded text reaches the screen, and
what each program costs in CPU and wake-ups, idle and busy, beside minimodem
on the same paced pipe; then fast-mode decode speeds beside minimodem and
a libcw receiver.

Live audio is raw s16 at 8000 Hz written into a FIFO in 5 ms chunks, each at
the host time its last sample would have been captured, as arecord or an
SDR delivers it. The programs run in realtime mode in an 80 x 25 tmux pane
of their own; the pane is polled every few milliseconds. Latency is the
time from the end of a character's stop bit on the air to its appearance on
the screen. CPU use and wake-ups come from /proc/PID/stat (user + system
ticks, as top counts them) and voluntary_ctxt_switches in /proc/PID/status
over the sample window; the cost of a wake-up from the scheduler's exact
run time (/proc/PID/schedstat) over the same window.

  bench/live.py [--bin build/bin] [--seconds 10] [--minutes 10] [--skip-speed] [--tuning-only] [--speed-only]
"""
import argparse
import itertools
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE = 8000
CHUNK = RATE // 200  # 5 ms
BAUD = 50
TEXT = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG RYRYRY SIGNAL REPORT AND QTH"
MINIMODEM = shutil.which("minimodem")
TICK = os.sysconf("SC_CLK_TCK")


def sh(cmd, cwd, check=True):
    r = subprocess.run(cmd, cwd=cwd, shell=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check and r.returncode != 0:
        sys.exit("%s: %s" % (cmd, r.stdout))
    return r.stdout


def raw_samples(path):
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getsampwidth() == 2 and w.getnchannels() == 1
        return w.readframes(w.getnframes())


def wav_header():
    # A streaming WAV header (unknown length) for minimodem on a pipe.
    big = 0x7FFFFFF0
    return (b"RIFF" + struct.pack("<I", big) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
            + b"data" + struct.pack("<I", big))


class Pacer(threading.Thread):
    """Writes `data` (raw s16) to `path` in 5 ms chunks at the capture pace,
    then silence until stop()."""

    def __init__(self, path, data, header=b""):
        super().__init__(daemon=True)
        self.path, self.data, self.header = path, data, header
        self.t0 = None
        self.done = threading.Event()

    def run(self):
        with open(self.path, "wb", buffering=0) as f:
            if self.header:
                f.write(self.header)
            self.t0 = time.monotonic()
            n = 0
            silence = bytes(CHUNK * 2)
            while not self.done.is_set():
                due = self.t0 + (n + 1) * CHUNK / RATE
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                lo = n * CHUNK * 2
                chunk = self.data[lo:lo + CHUNK * 2] if lo < len(self.data) else silence
                try:
                    f.write(chunk.ljust(CHUNK * 2, b"\0"))
                except BrokenPipeError:
                    return
                n += 1

    def stop(self):
        self.done.set()


class Pane:
    # A tmux server of its own for each pane: one just killed may still hold
    # its socket when the next run of the same program starts.
    serial = itertools.count()

    def __init__(self, work, name):
        self.sock = "rs-live-%d-%s-%d" % (os.getpid(), name, next(Pane.serial))
        self.name, self.work = name, work

    def tmux(self, args):
        return subprocess.run("tmux -L %s %s" % (self.sock, args), shell=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout

    def start(self, command):
        full = "cd '%s' && LANG=C.UTF-8 TERM=tmux-256color exec %s" % (self.work, command)
        self.tmux("-f /dev/null new-session -d -s p -x 80 -y 25 \"%s\"" % full)
        for _ in range(200):
            pid = self.tmux("display -p -t p '#{pane_pid}'").strip()
            if pid:
                return int(pid)
            time.sleep(0.01)
        sys.exit("tmux did not start " + command)

    def screen(self):
        return self.tmux("capture-pane -p -t p")

    def keys(self, keys):
        self.tmux("send-keys -t p " + keys)

    def kill(self):
        self.tmux("kill-server")


def usage(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    with open("/proc/%d/status" % pid) as f:
        switches = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
    with open("/proc/%d/schedstat" % pid) as f:
        run_ns = int(f.read().split()[0])
    return ticks, switches, run_ns


def measure(pid, seconds):
    """CPU percent, voluntary context switches per second and microseconds
    on the CPU per wake-up; None when the process has ended."""
    try:
        t0, (c0, s0, r0) = time.monotonic(), usage(pid)
        time.sleep(seconds)
        t1, (c1, s1, r1) = time.monotonic(), usage(pid)
    except (FileNotFoundError, ProcessLookupError):
        return None, None, None
    return 100.0 * (c1 - c0) / TICK / (t1 - t0), (s1 - s0) / (t1 - t0), (r1 - r0) / 1000.0 / max(1, s1 - s0)


def row(name, state, cpu, wake, us):
    if cpu is None:
        print("%-12s %-20s ended before the measurement" % (name, state))
    else:
        print("%-12s %-20s %6.2f %8.0f %10.0f" % (name, state, cpu, wake, us))


def stop_bit_ends(text):
    # Baudot at 50 baud, 1.5 stop bits, 0.5 s lead-in; one LTRS first, letters
    # and spaces only, so character k is code k + 1.
    char_s = 7.5 / BAUD
    return [0.5 + (k + 2) * char_s for k in range(len(text))]


# Keys that reach RTTY receive at 50 baud, and the program's default shift.
PROGRAMS = {"teleterm": ([], 850), "dualterm": (["F10", "F10"], 170)}


def received(screen, name):
    lines = screen.split("\n")
    if name == "teleterm":
        return lines[24].rstrip().rstrip("▒") if len(lines) > 24 else ""
    # dualterm: the receive page below the status screen.
    return "".join(l.rstrip().rstrip("_") for l in lines[18:25])


def latency_run(bindir, work, name, data):
    keys = PROGRAMS[name][0]
    fifo = os.path.join(work, name + ".fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    pacer = Pacer(fifo, data)
    pane = Pane(work, name)
    pane.start("%s/%s --clock realtime --rx raw:%s --rx-rate %d" % (bindir, name, fifo, RATE))
    pacer.start()
    while pacer.t0 is None:
        time.sleep(0.001)
    for k in keys:
        time.sleep(0.15)
        pane.keys(k)
    ends = stop_bit_ends(TEXT)
    seen = {}
    deadline = pacer.t0 + ends[-1] + 3
    while time.monotonic() < deadline:
        now = time.monotonic()
        text = received(pane.screen(), name)
        pos = text.find(TEXT[:2])
        if pos >= 0:
            got = text[pos:]
            for k in range(len(got)):
                if k < len(TEXT) and got[k] == TEXT[k] and k not in seen:
                    seen[k] = now - pacer.t0
        time.sleep(0.003)
    pane.kill()
    pacer.stop()
    lat = [seen[k] - ends[k] for k in seen if k > 0]
    return lat, len(seen)


def tones(switch_s, count, freqs, rate=RATE):
    """The two tones `freqs` in turn, phase continuous, each `switch_s`
    long; raw s16."""
    out, phase = bytearray(), 0.0
    for k in range(count):
        hz = freqs[k % 2]
        for _ in range(int(switch_s * rate)):
            phase += 2 * math.pi * hz / rate
            out += struct.pack("<h", int(16000 * math.sin(phase)))
    return bytes(out)


def tuning_run(bindir, work, settings, freqs):
    """How long after a change of tone teleterm's tuning bar (row 2,
    columns 2-18) changes: a steady tone steps between `freqs` each second,
    with the parameter file's `settings`; also how many changes there were,
    and how often the bar changed again while a tone held (from 0.3 s after
    the step to the next one: a steady tone should show a steady bar)."""
    switch_s, count = 1.0, 8
    fifo = os.path.join(work, "tune.fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    with open(os.path.join(work, "TUNE.RCF"), "w") as f:
        f.write("".join(line + "\r\n" for line in settings))
    pacer = Pacer(fifo, tones(switch_s, count, freqs))
    pane = Pane(work, "tune")
    pane.start("%s/teleterm --clock realtime --rx raw:%s --rx-rate %d TUNE" % (bindir, fifo, RATE))
    pacer.start()
    while pacer.t0 is None:
        time.sleep(0.001)
    bars, shown = [], ""
    while time.monotonic() < pacer.t0 + switch_s * count:
        screen = pane.screen()
        shown = shown or next((d for d in ("ANALOG", "DIGITAL") if d in screen), "")
        rows = screen.split("\n")
        bars.append((time.monotonic() - pacer.t0, rows[1][1:19] if len(rows) > 1 else ""))
        time.sleep(0.003)
    pane.kill()
    pacer.stop()
    want = "DIGITAL" if "DEC 0" in settings else "ANALOG"
    if shown != want:
        sys.exit("teleterm did not show the %s detector" % want)
    lat, flicker = [], 0
    for k in range(1, count):
        at = k * switch_s
        before = [b for t, b in bars if t < at]
        after = [(t, b) for t, b in bars if t >= at]
        if before and after:
            changed = next((t for t, b in after if b != before[-1]), None)
            if changed is not None:
                lat.append(changed - at)
        held = [b for t, b in bars if at + 0.3 <= t < at + switch_s]
        flicker += sum(1 for a, b in zip(held, held[1:]) if a != b)
    return lat, count - 1, flicker


def tuning(bindir, work):
    """ANALOG shows the 4-bit level: the line's rest tone (mark, 1275 Hz)
    stepping 30 Hz on a 170 Hz shift moves its trace by two levels, as
    when the operator tunes across an idle signal. DIGITAL shows only the
    comparator's two ends: mark and space (850 Hz shift) in turn; a steady
    space is a break, which the regenerator holds as one run. The character
    reader's lag is full until the line has been clean for 20 bits (0.4 s
    at 50 baud), so a change within that would show later than the rest
    (each_ms lists them in order)."""
    print("\n# teleterm tuning bar after a change of tone")
    print("# detector  tones               changes_seen  median_ms  max_ms  changes_while_held  each_ms")
    for label, settings, freqs in (("ANALOG", ["DEC 1", "SFT 170"], (1275, 1305)),
                                   ("DIGITAL", ["DEC 0"], (1275, 2125))):
        lat, changes, flicker = tuning_run(bindir, work, settings, freqs)
        tones_hz = "%d / %d Hz" % freqs
        if lat:
            print("%-10s %-18s %6d/%d %10.0f %8.0f %8d      %s" % (label, tones_hz, len(lat), changes,
                                                                 1000 * statistics.median(lat), 1000 * max(lat), flicker,
                                                                 " ".join("%.0f" % (1000 * t) for t in lat)))
        else:
            print("%-10s %-18s no change seen" % (label, tones_hz))


def cost_run(bindir, work, name, opts, data, seconds, keys):
    """`data` None: no receive input at all (the program's own cost, without
    the interface's detector)."""
    fifo = os.path.join(work, name + "-cost.fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    pacer = Pacer(fifo, data or b"")
    pane = Pane(work, name)
    rx = "" if data is None else "--rx raw:%s --rx-rate %d" % (fifo, RATE)
    pid = pane.start("%s/%s --clock realtime %s %s" % (bindir, name, rx, opts))
    if data is not None:
        pacer.start()
    for k in keys:
        time.sleep(0.3)
        pane.keys(k)
    time.sleep(1.0)
    cost = measure(pid, seconds)
    pane.kill()
    pacer.stop()
    return cost


def minimodem_cost(work, data, seconds):
    fifo = os.path.join(work, "mm.fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    pacer = Pacer(fifo, data, header=wav_header())
    p = subprocess.Popen([MINIMODEM, "--rx", "--baudot", "-q", "-f", fifo, str(BAUD)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pacer.start()
    time.sleep(1.0)
    cost = measure(p.pid, seconds)
    pacer.stop()
    p.kill()
    p.wait()
    return cost


def cpu_of(cmd, cwd):
    """Runs `cmd`; returns (exit code, user + system CPU seconds)."""
    p = subprocess.Popen(cmd, cwd=cwd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, ru.ru_utime + ru.ru_stime


def speeds(bindir, work, minutes):
    """Fast-mode decode speed, seconds of audio per CPU second, of a long
    recording at 8000 Hz; minimodem on the same RTTY file, the libcw
    receiver on the same Morse file."""
    words = (TEXT + " ") * 40
    sh("%s/siggen -o speed-rtty.wav --rate %d rtty --baud %d --text '%s'" % (bindir, RATE, BAUD, words), work)
    sh("%s/siggen -o speed-rtty170.wav --rate %d rtty --baud %d --shift-hz 170 --text '%s'"
       % (bindir, RATE, BAUD, words), work)
    sh("%s/siggen -o speed-cw.wav --rate %d morse --wpm 20 --text '%s'" % (bindir, RATE, words[:1500]), work)
    # Repeat each to `minutes` of audio.
    for name in ("speed-rtty", "speed-rtty170", "speed-cw"):
        length = float(sh("soxi -D %s.wav" % name, work))
        sh("sox %s.wav %s-long.wav repeat %d" % (name, name, max(0, int(minutes * 60 / length) - 1)), work)
    runs = [
        ("teleterm RTTY", "speed-rtty", "%s/teleterm --screen headless --clock fast --rx %%s --keys k-tt.txt" % bindir,
         "eof+0.5 S-F10\n", "k-tt.txt"),
        ("dualterm RTTY", "speed-rtty170", "%s/dualterm --screen headless --clock fast --rx %%s --keys k-dr.txt" % bindir,
         "0.1 F10\n+0.1 F10\neof+0.5 C-C\n", "k-dr.txt"),
        ("dualterm Morse", "speed-cw",
         "%s/dualterm --screen headless --clock fast --shift-hz 0 --mark-hz 800 --rx %%s --keys k-dm.txt" % bindir,
         "eof+0.5 C-C\n", "k-dm.txt"),
    ]
    if MINIMODEM:
        runs.append(("minimodem RTTY", "speed-rtty", MINIMODEM + " --rx --baudot -q -f %%s %d" % BAUD, None, None))
    cw_peer = os.path.join(bindir, "cw_peer")  # libcw's receiver (bench/cw_peer.cpp)
    if os.path.exists(cw_peer):
        runs.append(("cw_peer Morse", "speed-cw", cw_peer + " %s 800 20", None, None))
    print("\n# fast-mode decode speed, %.0f minutes of audio at %d Hz" % (minutes, RATE))
    print("# decoder          x_real_time")
    for label, name, cmd, keys, keyfile in runs:
        if keys:
            with open(os.path.join(work, keyfile), "w") as f:
                f.write(keys)
        wav = name + "-long.wav"
        audio_s = float(sh("soxi -D " + wav, work))
        rc, cpu = cpu_of(cmd % wav, work)
        print("%-18s %8.0f%s" % (label, audio_s / max(cpu, 1e-6), "" if rc == 0 else "  (exit %d)" % rc))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    ap.add_argument("--seconds", type=float, default=10, help="sample window for CPU and wake-ups")
    ap.add_argument("--skip-speed", action="store_true")
    ap.add_argument("--tuning-only", action="store_true", help="only the tuning bar's latency")
    ap.add_argument("--speed-only", action="store_true", help="only the fast-mode decode speeds")
    ap.add_argument("--minutes", type=float, default=10, help="length of the recordings for the decode speeds")
    a = ap.parse_args()
    bindir = os.path.abspath(a.bin)
    work = tempfile.mkdtemp(prefix="rs-live-")
    try:
        sh("%s/statcfg write --serial-port 1 --serial-irq 4" % bindir, work)
        if a.tuning_only:
            tuning(bindir, work)
            return
        if a.speed_only:
            speeds(bindir, work, a.minutes)
            return
        # Each program's default shift: 850 Hz for teleterm, 170 Hz for dualterm.
        rtty, long_rtty = {}, {}
        for shift in (850, 170):
            for name, text, into in (("rtty", TEXT, rtty), ("long", (TEXT + " ") * 8, long_rtty)):
                wav = "%s%d.wav" % (name, shift)
                sh("%s/siggen -o %s --rate %d rtty --baud %d --shift-hz %d --text '%s'"
                   % (bindir, wav, RATE, BAUD, shift, text), work)
                into[shift] = raw_samples(os.path.join(work, wav))

        print("# latency: end of stop bit to the screen, 50 baud Baudot, FIFO in 5 ms chunks")
        print("# program   chars  median_ms  max_ms")
        for name in PROGRAMS:
            lat, n = latency_run(bindir, work, name, rtty[PROGRAMS[name][1]])
            if lat:
                print("%-10s %3d/%d %8.0f %8.0f" % (name, n, len(TEXT), 1000 * statistics.median(lat), 1000 * max(lat)))
            else:
                print("%-10s nothing decoded" % name)

        tuning(bindir, work)

        print("\n# CPU and wake-ups over %.0f s on the same paced pipe (%s)" % (a.seconds, "realtime mode"))
        print("# program    state                 CPU_%  wake-ups/s  us/wake-up")
        sh("%s/wpctool demo CHART" % bindir, work)
        typing = ["-l '%s'" % ("RYRYRY " * 12)]
        cases = [
            ("teleterm", "", "idle (silence)", b"", []),
            ("teleterm", "", "receiving", long_rtty[850], []),
            ("teleterm", "--tx raw:/dev/null", "transmitting", b"", ["F1"] + typing),
            ("dualterm", "", "idle (MORSE)", b"", []),
            ("dualterm", "", "hunting RTTY", b"", ["F10", "F10"]),
            ("dualterm", "", "receiving RTTY", long_rtty[170], ["F10", "F10"]),
            ("dualterm", "--tx raw:/dev/null", "transmitting RTTY", b"", ["F10", "F10", "F1"] + typing),
            ("picsend", "", "standing by", b"", []),
            ("picview", "CHART", "showing a picture", b"", []),
            # Neither reads the interface: without --rx they skip its detector.
            ("picsend", "", "standing by, no --rx", None, []),
            ("picview", "CHART", "picture, no --rx", None, []),
        ]
        for name, opts, state, data, keys in cases:
            row(name, state, *cost_run(bindir, work, name, opts, data, a.seconds, keys))
        if MINIMODEM:
            for state, data in (("idle (silence)", b""), ("receiving", long_rtty[850])):
                row("minimodem", state, *minimodem_cost(work, data, a.seconds))
        if not a.skip_speed:
            speeds(bindir, work, a.minutes)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
