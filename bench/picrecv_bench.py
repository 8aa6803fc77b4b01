#!/usr/bin/env python3
"""picrecv benchmark: picture quality against noise, clock error, carrier
offset and fading; decode speed; automatic operation on a long recording.

Test signals come from siggen (noise power in 3 kHz, see siggen --help) with
its test chart; the received WPC is scored by picscore against the chart
sent: RMS grey error after alignment (levels 0..15) and slant (pixels per
1000 lines). The plain reference is picrecv held to one fixed wide
pre-detection filter (--bandwidth-hz 1250), the classic single-filter
discriminator, on the same files in the same run.

Also the same chart at 8000, 11025 and 48000 Hz (in tune, 30 Hz off, a
clock 80 ppm slow), and a long chart (20 minutes by default) at 11025 and
48000 Hz: peak memory (maximum resident set size) and decode speed.
--picrecv runs another picrecv binary on the same files (to compare two
builds); --sections picks some of: filters, midway, long, rates, memory.

  bench/picrecv_bench.py [--bin build/bin] [--picrecv PATH] [--lines 400] [--long-minutes 30]
                         [--chart-minutes 20] [--sections filters,midway,long,rates,memory]
"""
import argparse
import glob
import os
import resource
import subprocess
import sys
import tempfile
import wave


def sh(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def cpu_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def score(b, sent, got):
    out = sh([f"{b}/picscore", sent, got]).stdout.split()
    return float(out[0]), float(out[1])


def shift(b, sent, got):
    """RMS and the horizontal shift in pixels (0: the line start is right)."""
    out = sh([f"{b}/picscore", sent, got]).stdout.split()
    return float(out[0]), int(out[2])


def cut_wav(src, dst, start_s, seconds):
    with wave.open(src) as w:
        rate = w.getframerate()
        w.setpos(int(start_s * rate))
        frames = w.readframes(int(seconds * rate))
    with wave.open(dst, "wb") as out:
        out.setnchannels(1), out.setsampwidth(2), out.setframerate(rate)
        out.writeframes(frames)


def wpc_from_line(src, dst, first):
    """The WPC picture `src` from line `first` on."""
    with open(src, "rb") as f:
        data = f.read()
    width = int.from_bytes(data[0:2], "little", signed=True)
    record = width // 2
    body = data[36 + first * record:]
    lines = len(body) // record
    with open(dst, "wb") as f:
        f.write(data[:2] + lines.to_bytes(2, "little") + data[4:36] + body[:lines * record])


PICRECV = None  # the binary under test


def receive(b, wav, name, extra=()):
    for f in glob.glob(name + "*"):
        os.remove(f)
    r = subprocess.run([PICRECV, "--rx", wav, "-o", name, "-q", *extra], capture_output=True, text=True)
    return r.returncode == 0


def measured_run(args):
    """(exit code, CPU seconds, maximum resident set size in MB) of one run."""
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, use = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, use.ru_utime + use.ru_stime, use.ru_maxrss / 1024


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--lines", type=int, default=400)
    ap.add_argument("--long-minutes", type=float, default=30)
    ap.add_argument("--chart-minutes", type=float, default=20)
    ap.add_argument("--picrecv", help="picrecv binary to measure (default: BIN/picrecv)")
    ap.add_argument("--sections", default="filters,midway,long,rates,memory")
    a = ap.parse_args()
    b = os.path.abspath(a.bin)
    global PICRECV
    PICRECV = os.path.abspath(a.picrecv) if a.picrecv else f"{b}/picrecv"
    sections = set(a.sections.split(","))
    tmp = tempfile.mkdtemp(prefix="picrecv-bench-")
    os.chdir(tmp)
    sent = "sent.WPC"
    if "filters" in sections:
        filters(b, a, sent)
    if "midway" in sections:
        midway(b, a, sent)
    if "long" in sections:
        long_run(b, a)
    if "rates" in sections:
        rates(b, a, sent)
    if "memory" in sections:
        memory(b, a)
    print(f"(files in {tmp})")


def filters(b, a, sent):
    cases = [("clean", [], [])]
    for snr in (20, 15, 12, 10, 8, 6, 3):
        cases.append((f"{snr} dB SNR", ["--snr-db", str(snr)], []))
    for ppm in (100, -100):
        cases.append((f"{ppm:+d} ppm", [], ["--ppm", str(ppm)]))
    for off in (50, -50):
        cases.append((f"{off:+d} Hz offset", ["--offset-hz", str(off)], []))
    for depth in (70, 90, 99):
        cases.append((f"fading 0.1 Hz {depth} %, 15 dB", ["--snr-db", "15"],
                      ["--fade-hz", "0.1", "--fade-depth", str(depth / 100)]))
    print(f"{'signal (8000 Hz, 120 rpm, IOC 576)':36} {'picrecv rms':>11} {'slant':>7} {'fixed-filter rms':>17} {'slant':>7}")
    for name, top, fax in cases:
        sh([f"{b}/siggen", "-o", "s.wav", "--rate", "8000", *top, "fax", "--lines", str(a.lines), "--save-wpc", sent, *fax])
        row = []
        for extra in ([], ["--bandwidth-hz", "1250"]):
            if receive(b, "s.wav", "r", extra):
                row.append("%11.2f %7.2f" % score(b, sent, "r.WPC"))
            else:
                row.append("%11s %7s" % ("no picture", "-"))
        print(f"{name:36} {row[0]} {row[1]:>25}")



def midway(b, a, sent):
    # Tuned in mid-picture: --now finds the line start from the margins.
    print(f"\n{'tuned in mid-picture, --now (15 dB)':36} {'rms':>11} {'line start off (px)':>20}")
    sh([f"{b}/siggen", "-o", "s.wav", "--rate", "8000", "--snr-db", "15", "fax", "--lines", str(a.lines),
        "--save-wpc", sent])
    picture_s = 5 + 20 * 0.5  # siggen's start signal and phasing
    for lines_in in (20.3, 41.7, 63.1, 88.9, 120.5):
        cut_wav("s.wav", "cut.wav", picture_s + lines_in * 0.5, 40)
        wpc_from_line(sent, "from.WPC", int(lines_in) + 1)
        name = f"{lines_in} lines in, 40 s"
        if receive(b, "cut.wav", "r", ["--now"]):
            print(f"{name:36} %11.2f %20d" % shift(b, "from.WPC", "r.WPC"))
        else:
            print(f"{name:36} {'no picture':>11}")



def long_run(b, a):
    # Speed and automatic operation: three pictures with noise between them.
    minutes = a.long_minutes
    parts = []
    for k, (rpm, ioc, width) in enumerate([(120, 576, 1810), (120, 576, 1810), (60, 288, 904)]):
        sh([f"{b}/siggen", "-o", f"p{k}.wav", "--rate", "8000", "--snr-db", "15", "fax", "--rpm", str(rpm),
            "--ioc", str(ioc), "--width", str(width), "--lines", "600"])
        parts.append(f"p{k}.wav")
    used = sum(wav_seconds(p) for p in parts)
    gap = max(10.0, (minutes * 60 - used) / 4)
    sh([f"{b}/siggen", "-o", "gap.wav", "--rate", "8000", "--amplitude", "0.05", "--snr-db", "-10", "tone",
        "--hz", "1000", "--seconds", str(gap)])
    with wave.open("long.wav", "wb") as out:
        out.setnchannels(1), out.setsampwidth(2), out.setframerate(8000)
        for p in ["gap.wav"] + [x for q in parts for x in (q, "gap.wav")]:
            with wave.open(p) as w:
                out.writeframes(w.readframes(w.getnframes()))
    seconds = wav_seconds("long.wav")
    os.makedirs("out", exist_ok=True)
    before = cpu_children()
    r = subprocess.run([PICRECV, "--rx", "long.wav", "-d", "out", "-q"], capture_output=True, text=True)
    cpu = cpu_children() - before
    files = sorted(os.listdir("out"))
    print(f"\nautomatic operation: {seconds / 60:.1f} min recording, 3 pictures with noise between: "
          f"{len(files)} files ({' '.join(files)}), exit {r.returncode}")
    print(f"decode speed at 8000 Hz: {seconds / cpu:.0f} x real time ({cpu:.2f} s CPU for {seconds:.0f} s)")
    sh([f"{b}/siggen", "-o", "s48.wav", "--rate", "48000", "fax", "--lines", "600"])
    before = cpu_children()
    receive(b, "s48.wav", "r48")
    cpu = cpu_children() - before
    print(f"decode speed at 48000 Hz: {wav_seconds('s48.wav') / cpu:.0f} x real time")


def rates(b, a, sent):
    # The same chart at the sound card's usual rates, 15 dB SNR.
    print(f"\n{'signal (120 rpm, IOC 576, 15 dB)':36} {'8000 Hz':>15} {'11025 Hz':>15} {'48000 Hz':>15}")
    print(f"{'':36}" + f" {'rms':>7} {'slant':>7}" * 3)
    cases = [("in tune", [], []), ("+30 Hz", ["--offset-hz", "30"], []), ("+80 ppm", [], ["--ppm", "80"])]
    for name, top, fax in cases:
        row = ""
        for rate in (8000, 11025, 48000):
            sh([f"{b}/siggen", "-o", "s.wav", "--rate", str(rate), "--snr-db", "15", *top, "fax", "--lines",
                str(a.lines), "--save-wpc", sent, *fax])
            if receive(b, "s.wav", "r"):
                row += " %7.2f %7.2f" % score(b, sent, "r.WPC")
            else:
                row += " %15s" % "no picture"
        print(f"{name:36}{row}")


def memory(b, a):
    # A long chart in one picture: peak memory and decode speed.
    lines = int(a.chart_minutes * 120)
    print(f"\n{f'{a.chart_minutes:g}-minute chart ({lines} lines, 120 rpm, 20 dB)':36} {'peak RSS':>10} "
          f"{'speed':>14} {'rms':>6} {'slant':>6}")
    for rate in (11025, 48000):
        sh([f"{b}/siggen", "-o", "chart.wav", "--rate", str(rate), "--snr-db", "20", "fax", "--lines", str(lines),
            "--save-wpc", "chart.WPC"])
        for f in glob.glob("m*.WPC"):
            os.remove(f)
        code, cpu, rss = measured_run([PICRECV, "--rx", "chart.wav", "-o", "m", "-q"])
        seconds = wav_seconds("chart.wav")
        quality = "%6.2f %6.2f" % score(b, "chart.WPC", "m.WPC") if code == 0 else "no picture"
        print(f"{f'{rate} Hz':36} {rss:7.0f} MB {seconds / cpu:7.0f} x real {quality}")
        os.remove("chart.wav")


if __name__ == "__main__":
    sys.exit(main())
