#!/usr/bin/env python3
"""teleterm receive benchmark: character error rate against SNR and the
fast-mode decode speed (seconds of audio per CPU second).

For each signal and SNR a random text is generated with siggen (noise power
in 3 kHz, see siggen --help), decoded by teleterm in fast mode into the
receive log (F7) and compared with the text by edit distance.

  bench/teleterm_rx.py [--bin build/bin] [--chars 500] [--snr 20:-12:-1]
"""
import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile

SIGNALS = [
    # name, siggen baud, RCF baud, shift
    ("45.45 baud shift 170", 45.45, 45, 170),
    ("50 baud shift 850", 50, 50, 850),
]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
FIGURES = "0123456789"


def random_text(n, rng):
    words = []
    length = 0
    while length < n:
        pool = FIGURES if rng.random() < 0.15 else LETTERS
        word = "".join(rng.choice(pool) for _ in range(rng.randint(2, 7)))
        words.append(word)
        length += len(word) + 1
    lines, line = [], ""
    for w in words:
        if len(line) + len(w) + 1 > 60:
            lines.append(line)
            line = ""
        line = (line + " " + w) if line else w
    lines.append(line)
    return "\n".join(lines) + "\n"


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[-1]


def cpu_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_one(bindir, work, sig, snr, text, rate, seed, detector=1):
    name, baud, rcf_baud, shift = sig
    wav = os.path.join(work, "in.wav")
    cmd = [os.path.join(bindir, "siggen"), "-o", wav, "--rate", str(rate), "--seed", str(seed)]
    if snr is not None:
        cmd += ["--snr-db", str(snr)]
    cmd += ["rtty", "--baud", str(baud), "--shift-hz", str(shift), "--text", text]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "STATION.RCF"), "w") as f:
        f.write("BAU %d\r\nMOD 0\r\nSFT %d\r\nDEC %d\r\n" % (rcf_baud, shift, detector))
    with open(os.path.join(work, "keys.txt"), "w") as f:
        f.write("0.05 F7\n+0.05 Enter\neof+0.5 F7\n+0.1 S-F10\n")
    log = os.path.join(work, "TEST.TXT")
    if os.path.exists(log):
        os.remove(log)
    before = cpu_children()
    subprocess.run([os.path.join(bindir, "teleterm"), "--screen", "headless", "--clock", "fast",
                    "--keys", "keys.txt", "--rx", wav, "--rx-baud", str(baud),
                    "--shift-hz", str(shift), "STATION"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    cpu = cpu_children() - before
    got = open(log, "rb").read().decode("latin-1") if os.path.exists(log) else ""
    frames = os.path.getsize(wav) / 2 / rate
    sent = text
    return edit_distance(sent, got) / len(sent), cpu, frames


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--chars", type=int, default=500)
    ap.add_argument("--snr", default="20:-12:-1", help="first:last:step in dB")
    ap.add_argument("--rate", type=int, default=11025)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--detector", choices=["analog", "digital"], default="analog")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    first, last, step = (float(x) for x in args.snr.split(":"))
    snrs = []
    s = first
    while (step < 0 and s >= last - 1e-9) or (step > 0 and s <= last + 1e-9):
        snrs.append(round(s, 2))
        s += step
    rng = random.Random(args.seed)
    total_audio = total_cpu = 0.0
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.bin, "statcfg"), "write", "--serial-port", "1",
                        "--serial-irq", "4"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        for sig in SIGNALS:
            print("# %s, %s detector, %d characters per point" % (sig[0], args.detector, args.chars))
            print("# SNR_dB  CER_percent")
            five_point = None
            prev = None
            for snr in snrs:
                text = random_text(args.chars, rng)
                cer, cpu, audio = run_one(args.bin, work, sig, snr, text, args.rate, args.seed,
                                          1 if args.detector == "analog" else 0)
                total_audio += audio
                total_cpu += cpu
                print("%7.1f  %7.2f" % (snr, 100 * cer), flush=True)
                if five_point is None and cer >= 0.05 and prev is not None:
                    (s0, c0) = prev
                    five_point = s0 + (0.05 - c0) * (snr - s0) / (cer - c0) if cer != c0 else snr
                prev = (snr, cer)
            if five_point is not None:
                print("# 5 %% error point: %.1f dB SNR" % five_point)
            print()
        clean = random_text(args.chars * 4, rng)
        _, cpu, audio = run_one(args.bin, work, SIGNALS[1], None, clean, args.rate, args.seed)
        print("# decode speed, clean 50 baud at %d Hz: %.0f s of audio per CPU second"
              % (args.rate, audio / cpu if cpu > 0 else float("inf")))
        print("# decode speed over all runs: %.0f s of audio per CPU second"
              % (total_audio / total_cpu if total_cpu > 0 else float("inf")))


if __name__ == "__main__":
    sys.exit(main())
