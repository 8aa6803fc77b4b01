#!/usr/bin/env python3
"""AFC (--track) benchmark for both terminals' RTTY receive: character error
rate with and without --track, in one run on the same seeded files
(11025 Hz, noise in 3 kHz, see siggen --help).

Cases, for 45.45 Bd / 170 Hz and 50 Bd / 850 Hz:
  in tune at 10, 0, -5 and -7 dB (AFC must cost nothing),
  +30 Hz at 10 dB and -60 Hz at 0 dB (inside and just outside the filters),
  +100 and -100 Hz off at 0 dB, and +100 Hz at 10 and 20 dB (found, and
  not a wrong pair: on 170 Hz a strong signal's keying sidebands fit under
  a pair of filters too),
  drifting +1 and -1 Hz/s from in tune at 0 dB (followed),
  in tune at 0 dB beside a neighbour 6 dB stronger 250 Hz above, and 10 dB
  stronger 200 Hz below (not captured: the cases that decide whether AFC
  can be on by default), and the first of them with the signal off the
  air (no carrier) for its first 8 s.
The text starts 2 s after the file does (idle mark) and has no preamble;
characters decoded from noise before or after it count as errors.

TELETERM runs its DIGITAL detector with the shift from its parameter file
and no tone option; DUALTERM is put into RTTY and to the signal's shift and
baud with its keys, as in dualterm_rx.py.

  bench/afc_rx.py [--bin build/bin] [--chars 400] [--only 170] [--program teleterm]
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from teleterm_rx import random_text, edit_distance  # noqa: E402

SIGNALS = [
    # name, siggen baud, parameter-file baud, shift, dualterm keys after RTTY
    ("45.45 Bd / 170 Hz", 45.45, 45, 170, "+0.1 F3\n" * 5),
    ("50 Bd / 850 Hz", 50, 50, 850, "+0.1 F1\n+0.1 F8\n+0.1 F1\n"),
]
# name, SNR dB, offset Hz, drift Hz/s, neighbour (offset Hz, dB above the signal[, s the signal
# is off the air first]) or None
CASES = [
    ("in tune", 10, 0, 0, None),
    ("in tune", 0, 0, 0, None),
    ("in tune", -5, 0, 0, None),
    ("in tune", -7, 0, 0, None),
    ("+30 Hz", 10, 30, 0, None),
    ("-60 Hz", 0, -60, 0, None),
    ("+100 Hz", 20, 100, 0, None),
    ("+100 Hz", 10, 100, 0, None),
    ("+100 Hz", 0, 100, 0, None),
    ("-100 Hz", 0, -100, 0, None),
    ("drift +1 Hz/s", 0, 0, 1, None),
    ("drift -1 Hz/s", 0, 0, -1, None),
    ("neighbour +250 Hz, +6 dB", 0, 0, 0, (250, 6)),
    ("neighbour -200 Hz, +10 dB", 0, 0, 0, (-200, 10)),
    ("neighbour +250 Hz, signal 8 s late", 0, 0, 0, (250, 6, 8)),
]
RATE = 11025
LEAD_S = 2


def normalise(s):
    return " ".join(s.replace("\r", " ").replace("\n", " ").split())


def siggen(bindir, work, out, sig, case, text, seed, amplitude=0.5, noise=True, offset=None, lead_s=LEAD_S):
    _, baud, _, shift, _ = sig
    _, snr, off, drift, _ = case
    cmd = [os.path.join(bindir, "siggen"), "-o", out, "--rate", str(RATE), "--seed", str(seed),
           "--amplitude", "%.4f" % amplitude, "--offset-hz", str(off if offset is None else offset),
           "--drift-hz-per-s", str(drift)]
    if noise:
        cmd += ["--snr-db", str(snr)]
    cmd += ["rtty", "--baud", str(baud), "--shift-hz", str(shift), "--lead-s", str(lead_s), "--text", text]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, cwd=work)


def make_input(bindir, work, sig, case, text, seed, rng):
    wav = os.path.join(work, "in.wav")
    neighbour = case[4]
    if neighbour is None:
        siggen(bindir, work, wav, sig, case, text, seed)
        return wav
    # The wanted signal with its noise, and a neighbour keying another
    # text, louder by the given dB, mixed by addition (well below full
    # scale, so that nothing clips).
    off, louder_db = neighbour[:2]
    siggen(bindir, work, os.path.join(work, "a.wav"), sig, case, text, seed, amplitude=0.1,
           lead_s=LEAD_S if len(neighbour) == 2 else 0.3)
    if len(neighbour) > 2:
        # Off the air first: the same noise (beside a 100 Hz hum no filter
        # hears), then the signal's carrier and text.
        subprocess.run([os.path.join(bindir, "siggen"), "-o", "off.wav", "--rate", str(RATE), "--seed",
                        str(seed + 2), "--amplitude", "0.1", "--snr-db", str(case[1]), "tone", "--hz", "100",
                        "--seconds", str(neighbour[2])], check=True, stdout=subprocess.DEVNULL, cwd=work)
        subprocess.run(["sox", "off.wav", "a.wav", "on.wav"], check=True, cwd=work)
        os.replace(os.path.join(work, "on.wav"), os.path.join(work, "a.wav"))
    siggen(bindir, work, os.path.join(work, "b.wav"), sig, case, random_text(len(text), rng), seed + 1,
           amplitude=0.1 * 10 ** (louder_db / 20), noise=False, offset=off)
    subprocess.run(["sox", "-m", "-v", "1", "a.wav", "-v", "1", "b.wav", wav], check=True, cwd=work)
    return wav


def run_teleterm(bindir, work, sig, wav, track):
    _, _, rcf_baud, shift, _ = sig
    with open(os.path.join(work, "STATION.RCF"), "w") as f:
        f.write("BAU %d\r\nMOD 0\r\nSFT %d\r\nDEC 0\r\n" % (rcf_baud, shift))
    with open(os.path.join(work, "keys.txt"), "w") as f:
        f.write("0.05 F7\n+0.05 Enter\neof+0.5 F7\n+0.1 S-F10\n")
    log = os.path.join(work, "TEST.TXT")
    if os.path.exists(log):
        os.remove(log)
    subprocess.run([os.path.join(bindir, "teleterm"), "--screen", "headless", "--clock", "fast", "--max-seconds",
                    "3600", "--keys", "keys.txt", "--rx", wav] + (["--track"] if track else []) + ["STATION"],
                   cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return open(log, "rb").read().decode("latin-1") if os.path.exists(log) else ""


def run_dualterm(bindir, work, sig, wav, track):
    keys = "0.1 F10\n+0.1 F10\n" + sig[4] + "+0.1 A-F3\n+0.1 Enter\neof+0.5 A-F3\n+0.1 C-C\n"
    with open(os.path.join(work, "keys.txt"), "w") as f:
        f.write(keys)
    out = os.path.join(work, "F3-TEXT.KES")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([os.path.join(bindir, "dualterm"), "--screen", "headless", "--clock", "fast", "--max-seconds",
                    "3600", "--keys", "keys.txt", "--rx", wav] + (["--track"] if track else []),
                   cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return open(out, "rb").read().decode("latin-1") if os.path.exists(out) else ""


PROGRAMS = {"teleterm": run_teleterm, "dualterm": run_dualterm}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--chars", type=int, default=400)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", default="", help="run the signals and cases whose name contains this")
    ap.add_argument("--program", choices=sorted(PROGRAMS), action="append",
                    help="the programs to run (default: both)")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    programs = args.program or ["teleterm", "dualterm"]
    print("# CER %% without / with --track, %d characters per file" % args.chars)
    print("# %-18s %-26s %5s  " % ("signal", "case", "SNR") + "  ".join("%-15s" % p for p in programs))
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.bin, "statcfg"), "write", "--serial-port", "1", "--serial-irq", "4"],
                       cwd=work, check=True, stdout=subprocess.DEVNULL)
        for sig in SIGNALS:
            for case in CASES:
                if args.only and args.only not in sig[0] + " " + case[0]:
                    continue
                rng = random.Random("%d %s %s %d" % (args.seed, sig[0], case[0], case[1]))
                text = random_text(args.chars, rng)
                wav = make_input(args.bin, work, sig, case, text, args.seed, rng)
                want = normalise(text)
                cells = []
                for p in programs:
                    cer = [edit_distance(want, normalise(PROGRAMS[p](args.bin, work, sig, wav, t))) / len(want)
                           for t in (False, True)]
                    cells.append("%6.2f / %6.2f" % (100 * cer[0], 100 * cer[1]))
                print("  %-18s %-26s %5.0f  %s" % (sig[0], case[0], case[1], "  ".join(cells)), flush=True)


if __name__ == "__main__":
    sys.exit(main())
