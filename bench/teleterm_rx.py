#!/usr/bin/env python3
"""teleterm receive benchmark: character error rate against SNR and the
fast-mode decode speed (seconds of audio per CPU second).

For each signal and SNR a random text is generated with siggen (noise power
in 3 kHz, see siggen --help), decoded by teleterm in fast mode into the
receive log (F7) and compared with the text by edit distance. When
minimodem is installed, it decodes the same files for comparison.
rtty_bound (built with the benchmarks) decodes them with each character's
true timing and the louder tone over each bit alone, under the same shift
rules as teleterm's: what finding the characters costs shows against it.

One seed's curve is noisy near the 5 % point (one lost LTRS moves it by
2 dB): --seeds N runs N seeds (noise and text) at every point and reports
the mean CER over them and where that mean curve crosses 5 %; --jobs runs
that many decodes at once.

  bench/teleterm_rx.py [--bin build/bin] [--chars 500] [--snr 20:-12:-1]
                       [--seeds 10 --jobs 3] [--detector digital]
"""
import argparse
import concurrent.futures
import os
import random
import shutil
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
    # A figures word always follows a letters word, so that every change of
    # shift is sent as LTRS or FIGS: decoders that unshift on space (the
    # comparison modem) read the text as it was meant too.
    words = []
    length = 0
    while length < n:
        pool = FIGURES if rng.random() < 0.15 and words and words[-1][0] in LETTERS else LETTERS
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


def run_cpu(cmd, cwd=None, stdout=None, check=True):
    """Runs cmd (stdout to the open file `stdout`, else nowhere) and returns
    its CPU seconds, its own even while other decodes run beside it."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=stdout or subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if check and p.returncode != 0:
        raise subprocess.CalledProcessError(p.returncode, cmd)
    return usage.ru_utime + usage.ru_stime


def run_one(bindir, work, sig, snr, text, rate, seed, detector=1):
    name, baud, rcf_baud, shift = sig
    if not os.path.exists(os.path.join(work, "STATION.CFG")):
        subprocess.run([os.path.join(bindir, "statcfg"), "write", "--serial-port", "1",
                        "--serial-irq", "4"], cwd=work, check=True, stdout=subprocess.DEVNULL)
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
    cpu = run_cpu([os.path.join(bindir, "teleterm"), "--screen", "headless", "--clock", "fast",
                   "--keys", "keys.txt", "--rx", wav, "--rx-baud", str(baud),
                   "--shift-hz", str(shift), "STATION"], cwd=work)
    got = open(log, "rb").read().decode("latin-1") if os.path.exists(log) else ""
    frames = os.path.getsize(wav) / 2 / rate
    result = {"cer": edit_distance(text, got) / len(text), "cpu": cpu, "audio": frames}
    if MINIMODEM:
        # The same file at the tones siggen sent, 1.5 stop bits as sent.
        out_path = os.path.join(work, "minimodem.txt")
        with open(out_path, "wb") as out_file:
            result["mm_cpu"] = run_cpu([MINIMODEM, "--rx", "--quiet", "-f", wav, "-M", str(1275),
                                        "-S", str(1275 + shift), "--baudot", "--stopbits", "1.5", str(baud)],
                                       stdout=out_file, check=False)
        out = open(out_path, "rb").read().decode("latin-1").replace("\r", "")
        result["mm_cer"] = edit_distance(text, out) / len(text)
    bound = os.path.join(bindir, "rtty_bound")
    if snr is not None and os.path.exists(bound):
        text_path = os.path.join(work, "sent.txt")
        with open(text_path, "w") as f:
            f.write(text)
        out = subprocess.run([bound, wav, text_path, str(baud), "1275", str(shift)], check=True,
                             stdout=subprocess.PIPE).stdout.decode("latin-1")
        result["bound_cer"] = edit_distance(text, out) / len(text)
    return result


MINIMODEM = shutil.which("minimodem")


def snr_points(text):
    """The SNRs of "first:last:step" in dB, both ends included."""
    first, last, step = (float(x) for x in text.split(":"))
    snrs = []
    s = first
    while (step < 0 and s >= last - 1e-9) or (step > 0 and s <= last + 1e-9):
        snrs.append(round(s, 2))
        s += step
    return snrs


def five_percent_point(points):
    """SNR where the CER curve (SNR falling) first crosses 5 %, interpolated."""
    for (s0, c0), (s1, c1) in zip(points, points[1:]):
        if c1 >= 0.05 > c0:
            return s0 + (0.05 - c0) * (s1 - s0) / (c1 - c0)
    return None


def point_text(chars, sig_name, seed):
    """The text sent with one seed: the same at every SNR (as the noise is,
    scaled), so that the curve falls steadily and two builds see the same
    files."""
    return random_text(chars, random.Random("%s|%d" % (sig_name, seed)))


def mean_curves(snrs, seeds, jobs, run):
    """run(snr, seed, work) -> (cer, peer cer or None, result) at every point
    and seed, `jobs` at a time, each in a directory of its own; yields
    (snr, mean cer, mean peer cer or None, [results]) in SNR order."""
    tasks = [(snr, seed) for snr in snrs for seed in seeds]
    with tempfile.TemporaryDirectory() as top:
        dirs = [os.path.join(top, "job%d" % k) for k in range(len(tasks))]

        def one(k):
            os.mkdir(dirs[k])
            try:
                return run(tasks[k][0], tasks[k][1], dirs[k])
            finally:
                shutil.rmtree(dirs[k], ignore_errors=True)

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
            futures = [pool.submit(one, k) for k in range(len(tasks))]
            for p in range(len(snrs)):
                rs = [futures[p * len(seeds) + q].result() for q in range(len(seeds))]
                peer = [r[1] for r in rs if r[1] is not None]
                yield (snrs[p], sum(r[0] for r in rs) / len(rs),
                       sum(peer) / len(peer) if len(peer) == len(rs) else None, [r[2] for r in rs])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--chars", type=int, default=500)
    ap.add_argument("--snr", default="20:-12:-1", help="first:last:step in dB")
    ap.add_argument("--rate", type=int, default=11025)
    ap.add_argument("--seed", type=int, default=1, help="the first seed")
    ap.add_argument("--seeds", type=int, default=1, help="seeds per point (the CER is their mean)")
    ap.add_argument("--jobs", type=int, default=1, help="decodes run at once (at most 3 on a shared machine)")
    ap.add_argument("--detector", choices=["analog", "digital"], default="analog")
    ap.add_argument("--only", default="", help="run the signals whose name contains this")
    ap.add_argument("--no-speed", action="store_true", help="skip the clean decode-speed run")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    snrs = snr_points(args.snr)
    seeds = list(range(args.seed, args.seed + max(1, args.seeds)))
    total_audio = total_cpu = mm_audio = mm_cpu = 0.0
    detector = 1 if args.detector == "analog" else 0
    for sig in SIGNALS:
        if args.only not in sig[0]:
            continue
        print("# %s, %s detector, %d characters per point, %d seed(s)"
              % (sig[0], args.detector, args.chars, len(seeds)))
        print("# SNR_dB  CER_percent" + ("  minimodem_CER_percent" if MINIMODEM else "")
              + "  perfect_timing_CER_percent")

        def run(snr, seed, work, sig=sig):
            text = point_text(args.chars, sig[0], seed)
            r = run_one(args.bin, work, sig, snr, text, args.rate, seed, detector)
            return r["cer"], r.get("mm_cer"), r

        ours, theirs, perfect = [], [], []
        for snr, cer, mm, rs in mean_curves(snrs, seeds, args.jobs, run):
            for r in rs:
                total_audio += r["audio"]
                total_cpu += r["cpu"]
                if MINIMODEM:
                    mm_audio += r["audio"]
                    mm_cpu += r["mm_cpu"]
            ours.append((snr, cer))
            line = "%7.2f  %7.2f" % (snr, 100 * cer)
            if mm is not None:
                theirs.append((snr, mm))
                line += "  %7.2f" % (100 * mm)
            if all("bound_cer" in r for r in rs):
                bound = sum(r["bound_cer"] for r in rs) / len(rs)
                perfect.append((snr, bound))
                line += "  %7.2f" % (100 * bound)
            print(line, flush=True)
        for who, points in (("teleterm", ours), ("minimodem", theirs), ("perfect timing", perfect)):
            point = five_percent_point(points)
            if point is not None:
                print("# 5 %% error point, %s: %.2f dB SNR" % (who, point))
        print()
    if args.no_speed:
        return
    with tempfile.TemporaryDirectory() as work:
        clean = random_text(args.chars * 4, random.Random(args.seed))
        r = run_one(args.bin, work, SIGNALS[1], None, clean, args.rate, args.seed)
    print("# decode speed, clean 50 baud at %d Hz: %.0f s of audio per CPU second"
          % (args.rate, speed(r["audio"], r["cpu"])))
    print("# decode speed over all runs: %.0f s of audio per CPU second" % speed(total_audio, total_cpu))
    if MINIMODEM:
        print("# minimodem on the same files: %.0f (clean), %.0f (all runs) s of audio per CPU second"
              % (speed(r["audio"], r["mm_cpu"]), speed(mm_audio, mm_cpu)))


def speed(audio_s, cpu_s):
    return audio_s / cpu_s if cpu_s > 0 else float("inf")


if __name__ == "__main__":
    sys.exit(main())
