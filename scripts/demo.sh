#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on built-in input:
# TELETERM receiving a 50-baud RTTY signal (shift 850 Hz, some noise) that
# the signal generator makes here, with a station configuration made here.
# In a terminal the status screen runs in real time (Shift-F10 ends it);
# otherwise the run goes as fast as the machine allows and the final screen
# is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

bin=$PWD/build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/statcfg" write --serial-port 1 --serial-irq 4 >/dev/null
text='RYRYRYRYRY CQ CQ CQ DE DEMO DEMO DEMO PSE K
THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789
WX 22.12. 1200 UTC QNH 1013 HPA WIND 270/15 KT VIS 10 KM
73 DE DEMO SK
'
"$bin/siggen" -o demo.wav --rate 11025 --snr-db 6 rtty --baud 50 --text "$text" >/dev/null

if [ -t 0 ] && [ -t 1 ]; then
  echo "TELETERM receives a built-in RTTY signal (50 baud, shift 850 Hz, 6 dB SNR)."
  echo "The text appears in the lower window. Leave with Shift-F10 (or F10)."
  sleep 3
  "$bin/teleterm" --rx demo.wav
else
  echo "eof+0.5 dump screen.txt" > keys.txt
  echo "+0.1 S-F10" >> keys.txt
  "$bin/teleterm" --screen headless --clock fast --keys keys.txt --rx demo.wav --rx-text none
  cat screen.txt
  echo "The rows marked LE and FI are the letters/figures strip: every code read in both"
  echo "shifts, so one row is garbled where the other shift was meant. The received text is"
  echo "in the window below them."
fi
