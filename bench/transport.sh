#!/usr/bin/env bash
# Transport benchmark in the real desktop app (Xvfb + WebKitWebDriver); not run by CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
xvfb-run -a python3 "$root/bench/transport.py" "${1:-$root/build/bin}"
