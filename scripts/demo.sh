#!/usr/bin/env bash
# Installs what is missing, builds, and runs the suite's main job on built-in
# input (no hardware, no files needed).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec ./build/bin/wpctool demo
