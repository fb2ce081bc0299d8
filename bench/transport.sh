#!/usr/bin/env bash
# Transport benchmark in the real desktop app (Xvfb + WebKitWebDriver); not run by CI.
# Usage: bench/transport.sh [BUILD_BIN_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
xvfb-run -a python3 "$root/bench/transport.py" "${1:-$root/build/bin}" "${2:-5}"
