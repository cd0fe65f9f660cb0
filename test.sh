#!/usr/bin/env bash
# Builds everything and runs every test. Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages

cmake --preset ci
cmake --build --preset ci -j"$(nproc)"

# Qt wants a private runtime folder; the test preset runs the GUI tests on the offscreen platform.
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
# The end-to-end tests spend much of their time waiting for the programs they start: twice as many
# test programs as cores keep the cores busy.
ctest --preset ci -j"$((2 * $(nproc)))" "$@"
