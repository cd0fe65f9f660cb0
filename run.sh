#!/usr/bin/env bash
# Builds the program and starts it. Installs the Debian packages it needs when they are missing.
# Without a desktop session (no DISPLAY or WAYLAND_DISPLAY) it starts under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages

cmake --preset release
cmake --build --preset release -j"$(nproc)"

program=build/release/bin/sorvane-pdf-repair
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$program" "$@"
fi
echo "No desktop session found: starting under xvfb-run (the window is not visible)."
exec xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$@"
