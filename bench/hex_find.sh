#!/usr/bin/env bash
# Byte search benchmark: hex_find_bytes (through vlcall) against `rg -a -F -c --no-mmap` and a
# compare at every position, on one 1 GiB base64 text with needles of 4, 16 and 64 bytes that
# are absent or sit near the end; warm cache, runs interleaved. Also 64 KiB hex_read_slice calls
# through the dispatcher.
# Usage: bench/hex_find.sh [build-dir] [runs]   (not run by CI; the build must exist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d /tmp/vl-hexfind-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

libs=$(awk '/^build bin\/vlcall:/ {found=1} found && /LINK_LIBRARIES =/ {sub(/.*LINK_LIBRARIES = /, ""); print; exit}' "$build/build.ninja")
(cd "$build" && g++ -std=c++23 -O2 -I"$root" -o "$work/hex_find" "$root/bench/hex_find.cpp" $libs -lpthread)

# 1 GiB of base64 lines; the near-end needles hold a "!" and the absent ones a "#", neither of
# which base64 uses, so each occurs exactly where it is put.
head -c 792723456 /dev/urandom | base64 -w 76 > "$work/data.b64"
python3 - "$work/data.b64" <<'PY'
import os, sys
path = sys.argv[1]
size = os.path.getsize(path)
near = {4: b"Zq!7", 16: b"Kp3v!Lw8Rt2y!Nb5", 64: (b"Hd7!kLm2Qx9!Pz4W" * 4)}
with open(path, "r+b") as f:
    for i, (n, needle) in enumerate(sorted(near.items())):
        f.seek(size - 4096 + i * 200)
        f.write(needle)
PY
cat "$work/data.b64" > /dev/null  # warm the cache
size=$(stat -c %s "$work/data.b64")
echo "file: $size bytes of base64 text; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$build/bin/vlcall" "$runs" <<'PY'
import json, os, statistics, subprocess, sys, time
work, vlcall, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = f"{work}/data.b64"
needles = [
    ("4 B absent", b"Qz#k"), ("4 B near end", b"Zq!7"),
    ("16 B absent", b"aB3dE5gH#jK7mN9p"), ("16 B near end", b"Kp3v!Lw8Rt2y!Nb5"),
    ("64 B absent", b"Jc5#tRw8Yx2Vb6Nm" * 4), ("64 B near end", b"Hd7!kLm2Qx9!Pz4W" * 4),
]

def timed(argv):
    t = time.perf_counter()
    out = subprocess.run(argv, capture_output=True, check=False)
    return time.perf_counter() - t, out.stdout.decode().strip()

print(f"{'needle':<16}{'ours min/med s':>18}{'rg min/med s':>18}{'per-position s':>18}{'ours/rg':>9}{'GB/s':>7}")
size = os.path.getsize(data)
for label, needle in needles:
    args = json.dumps({"path": data, "needle": list(needle), "startOffset": 0})
    ours, rg, naive = [], [], []
    answers = set()
    timed([vlcall, "hex_find_bytes", args, "--config-dir", f"{work}/cfg"])  # warm-up, not counted
    timed(["rg", "-a", "-F", "-c", "--no-mmap", needle.decode(), data])
    for r in range(runs):
        t, out = timed([vlcall, "hex_find_bytes", args, "--config-dir", f"{work}/cfg"]); ours.append(t); answers.add(("ours", out))
        t, out = timed(["rg", "-a", "-F", "-c", "--no-mmap", needle.decode(), data]); rg.append(t); answers.add(("rg", out or "0"))
        if r < 2:  # the compare at every position is slow; two runs suffice
            t, out = timed([f"{work}/hex_find", "naive", data, needle.hex()]); naive.append(t); answers.add(("naive", out))
    fmt = lambda xs: f"{min(xs):.3f}/{statistics.median(xs):.3f}"
    print(f"{label:<16}{fmt(ours):>18}{fmt(rg):>18}{fmt(naive):>18}{min(ours)/min(rg):>9.2f}{size/min(ours)/1e9:>7.1f}   {sorted(answers)}")

print("finder alone on 256 MiB in memory (GB/s, best of 5): ours vs glibc memmem")
for label, needle in needles[::2]:
    ours, memmem = subprocess.run([f"{work}/hex_find", "finder", data, needle.hex()], capture_output=True, check=True).stdout.decode().split()
    print(f"  {label:<14} {ours:>6} {memmem:>6}")
out = subprocess.run([f"{work}/hex_find", "slice", data], capture_output=True, check=True).stdout.decode().split()
print(f"hex_read_slice 64 KiB through the dispatcher: min {out[0]} us, median {out[1]} us (reply {out[2]} bytes)")
PY
