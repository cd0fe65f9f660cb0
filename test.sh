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
ctest --preset ci -j"$(nproc)" "$@"
