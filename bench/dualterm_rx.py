#!/usr/bin/env python3
"""dualterm receive benchmark, beside teleterm_rx.py: character error rate
against SNR for RTTY (beside minimodem --stopbits 1.5) and Morse (beside
bench/cw_peer, libcw's receiver), and the fast-mode decode speed.

Seeded files at 11025 Hz, noise in 3 kHz (siggen --snr-db). dualterm runs
with its default interface and no tone options (but --mark-hz, the Morse
tone, which the program does not set): it is put into RTTY with
F10 F10, to the HI shift with F1 F8 F1 and to 45.45 baud with F3 (x5),
and the write file (Alt-F3) records what it decodes. Characters decoded
from the noise before and after the signal count as errors.

--seeds N runs N seeds at every point (the CER is their mean), --jobs
that many decodes at once, as in teleterm_rx.py.

  bench/dualterm_rx.py [--bin build/bin] [--chars 300] [--snr=0:-10:-1]
                       [--seeds 10 --jobs 3] [--only RTTY]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from teleterm_rx import (random_text, edit_distance, five_percent_point, mean_curves, run_cpu,  # noqa: E402
                         snr_points, speed)

MORSE_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"

SIGNALS = [
    # name, kind, siggen args, dualterm keys after the mode, peer
    ("RTTY 45.45 Bd / 170 Hz", "rtty", "--baud 45.45 --shift-hz 170", "+0.1 F3\n" * 5, ("45.45", 170)),
    ("RTTY 50 Bd / 850 Hz", "rtty", "--baud 50 --shift-hz 850", "+0.1 F1\n+0.1 F8\n+0.1 F1\n", ("50", 850)),
    ("Morse 20 WPM, 800 Hz", "morse", "--wpm 20 --tone-hz 800", "", (800, 20)),
    ("Morse 20 WPM, 1275 Hz", "morse", "--wpm 20 --tone-hz 1275", "", (1275, 20)),
    ("Morse 30 WPM, 800 Hz", "morse", "--wpm 30 --tone-hz 800", "", (800, 30)),
    ("Morse 20 WPM, 800 Hz, hand-sent (jitter 0.1 dot)", "morse", "--wpm 20 --tone-hz 800 --jitter 0.1", "",
     (800, 20)),
    # Two halves joined: the speed changes in the middle of the file.
    ("Morse 15 then 25 WPM, 800 Hz", "morse", "--wpm 15 --tone-hz 800|--wpm 25 --tone-hz 800", "", (800, 20)),
]


def morse_text(n, rng):
    words, length = [], 0
    while length < n:
        w = "".join(rng.choice(MORSE_LETTERS) for _ in range(rng.randint(2, 6)))
        words.append(w)
        length += len(w) + 1
    return " ".join(words)


def normalise(s):
    return " ".join(s.replace("\r", " ").replace("\n", " ").split())


def run_one(bindir, work, sig, snr, text, rate, seed):
    name, kind, gen, keys, peer = sig
    wav = os.path.join(work, "in.wav")
    parts = gen.split("|")
    words = text.split(" ")
    pieces = []
    for k, part in enumerate(parts):
        piece = " ".join(words[k * len(words) // len(parts):(k + 1) * len(words) // len(parts)])
        out = wav if len(parts) == 1 else os.path.join(work, "part%d.wav" % k)
        cmd = [os.path.join(bindir, "siggen"), "-o", out, "--rate", str(rate), "--seed", str(seed + k)]
        if snr is not None:
            cmd += ["--snr-db", str(snr)]
        cmd += [kind] + part.split() + ["--lead-s", "2" if k == 0 else "0.3", "--text", piece]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        pieces.append(out)
    if len(parts) > 1:
        subprocess.run(["sox"] + pieces + [wav], check=True)
    mode_keys = "0.1 F10\n+0.1 F10\n" if kind == "rtty" else ""
    with open(os.path.join(work, "keys.txt"), "w") as f:
        f.write((mode_keys or "0.1 F5\n") + keys + "+0.1 A-F3\n+0.1 Enter\neof+0.5 A-F3\n+0.1 C-C\n")
    out = os.path.join(work, "F3-TEXT.KES")
    if os.path.exists(out):
        os.remove(out)
    # The Morse receive tone is the one setting the program does not make.
    tone = ["--mark-hz", str(peer[0])] if kind == "morse" else []
    cpu = run_cpu([os.path.join(bindir, "dualterm"), "--screen", "headless", "--clock", "fast",
                   "--max-seconds", "3600", "--keys", "keys.txt", "--rx", wav] + tone, cwd=work)
    got = open(out, "rb").read().decode("latin-1") if os.path.exists(out) else ""
    want = normalise(text)
    result = {"cer": edit_distance(want, normalise(got)) / len(want), "cpu": cpu,
              "audio": os.path.getsize(wav) / 2 / rate}
    if kind == "rtty" and MINIMODEM:
        baud, shift = peer
        cmd = [MINIMODEM, "--rx", "--quiet", "-f", wav, "-M", "1275", "-S", str(1275 + shift),
               "--baudot", "--stopbits", "1.5", baud]
    elif kind == "morse" and os.path.exists(os.path.join(bindir, "cw_peer")):
        tone, wpm = peer
        cmd = [os.path.join(bindir, "cw_peer"), wav, str(tone), str(wpm)]
    else:
        return result
    peer_out = os.path.join(work, "peer.txt")
    with open(peer_out, "wb") as f:
        result["peer_cpu"] = run_cpu(cmd, stdout=f, check=False)
    theirs = open(peer_out, "rb").read()
    result["peer_cer"] = edit_distance(want, normalise(theirs.decode("latin-1"))) / len(want)
    return result


MINIMODEM = shutil.which("minimodem")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--chars", type=int, default=300)
    ap.add_argument("--snr", default="0:-10:-1", help="first:last:step in dB")
    ap.add_argument("--rate", type=int, default=11025)
    ap.add_argument("--seed", type=int, default=1, help="the first seed")
    ap.add_argument("--seeds", type=int, default=1, help="seeds per point (the CER is their mean)")
    ap.add_argument("--jobs", type=int, default=1, help="decodes run at once (at most 3 on a shared machine)")
    ap.add_argument("--only", default="", help="run the signals whose name contains this")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    snrs = snr_points(args.snr)
    seeds = list(range(args.seed, args.seed + max(1, args.seeds)))
    audio = {"rtty": 0.0, "morse": 0.0}
    cpu = {"rtty": 0.0, "morse": 0.0}
    for sig in SIGNALS:
        if args.only not in sig[0]:
            continue
        peer = "minimodem" if sig[1] == "rtty" else "cw_peer"
        print("# dualterm, %s, %d characters per point, %d seed(s)" % (sig[0], args.chars, len(seeds)))
        print("# SNR_dB  CER_percent  %s_CER_percent" % peer)

        def run(snr, seed, work, sig=sig):
            rng = random.Random("%s|%d" % (sig[0], seed))
            text = random_text(args.chars, rng) if sig[1] == "rtty" else morse_text(args.chars, rng)
            r = run_one(args.bin, work, sig, snr, text, args.rate, seed)
            return r["cer"], r.get("peer_cer"), r

        ours, theirs = [], []
        for snr, cer, peer_cer, rs in mean_curves(snrs, seeds, args.jobs, run):
            for r in rs:
                audio[sig[1]] += r["audio"]
                cpu[sig[1]] += r["cpu"]
            ours.append((snr, cer))
            line = "%7.2f  %7.2f" % (snr, 100 * cer)
            if peer_cer is not None:
                theirs.append((snr, peer_cer))
                line += "  %7.2f" % (100 * peer_cer)
            print(line, flush=True)
        for who, points in (("dualterm", ours), (peer, theirs)):
            point = five_percent_point(points)
            if point is not None:
                print("# 5 %% error point, %s: %.2f dB SNR" % (who, point))
        print()
    for kind in ("rtty", "morse"):
        if cpu[kind] > 0:
            print("# decode speed, %s over all runs: %.0f s of audio per CPU second"
                  % (kind, speed(audio[kind], cpu[kind])))


if __name__ == "__main__":
    sys.exit(main())
