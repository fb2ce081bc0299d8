#!/usr/bin/env bash
# Log line parsing on one thread beside mawk (access logs) and jq (JSON lines), 1 GB each.
# Not run by CI. Usage: bench/log_parse.sh [BUILD_DIR]   (default: build)
# The generated files stay in $LOGBENCH_DIR (default /tmp/vl-logbench) for later runs;
# LOGBENCH_FORMATS picks formats (default "combined traefik json").
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
DATA=${LOGBENCH_DIR:-/tmp/vl-logbench}
SIZE=${LOGBENCH_BYTES:-1000000000}
mkdir -p "$DATA"
for tool in mawk jq; do
  command -v "$tool" >/dev/null || { echo "installing $tool"; apt-get install -y "$tool" >/dev/null; }
done

ninja -C "$BUILD" vantorel_core >/dev/null
g++ -std=c++23 -O2 -I"$ROOT" "$ROOT/bench/log_parse.cpp" "$BUILD/libvantorel_core.a" \
    $(pkg-config --cflags --libs re2 simdjson fmt) -o "$DATA/log_parse"

python3 - "$DATA" "$SIZE" <<'PY'
import json, os, random, sys
out, size = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
paths = ["/", "/api/v1/items", "/api/v1/items/%d", "/static/app.js", "/login", "/search?q=%d"]
agents = ["Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0", "curl/8.0.1", "Googlebot/2.1",
          "Mozilla/5.0 (Macintosh) Safari/605.1.15"]
statuses = [200] * 20 + [301, 302, 304, 400, 401, 403, 404, 404, 500, 502, 503]
methods = ["GET"] * 6 + ["POST", "PUT", "DELETE"]
def parts(i):
    p = rnd.choice(paths)
    if "%d" in p: p = p % rnd.randint(1, 99999)
    ip = "10.%d.%d.%d" % (rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(1, 254))
    t = "%02d/Jan/2024:%02d:%02d:%02d +0000" % (rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59))
    return ip, t, rnd.choice(methods), p, rnd.choice(statuses), rnd.randint(0, 50000), rnd.choice(agents)
def combined(i):
    ip, t, m, p, s, b, ua = parts(i)
    return '%s - - [%s] "%s %s HTTP/1.1" %d %d "https://example.com/" "%s"\n' % (ip, t, m, p, s, b, ua)
def traefik(i):
    return combined(i)[:-1] + ' %d "web@docker" "http://10.0.1.%d:8080" %dms\n' % (i, rnd.randint(1, 9), rnd.randint(0, 900))
def jsonl(i):
    ip, t, m, p, s, b, ua = parts(i)
    return json.dumps({"time": "2024-01-%02dT10:00:00.%03dZ" % (rnd.randint(1, 28), rnd.randint(0, 999)),
                       "level": "info", "remote_addr": ip + ":5000", "method": m, "path": p,
                       "status": s, "bytes": b, "duration_ms": rnd.randint(0, 5000) / 10,
                       "user_agent": ua, "msg": "request done"}) + "\n"
for name, make in (("combined", combined), ("traefik", traefik), ("json", jsonl)):
    path = os.path.join(out, name + ".log")
    if os.path.exists(path) and os.path.getsize(path) >= size:
        continue
    block = "".join(make(i) for i in range(20000)).encode()
    with open(path + ".tmp", "wb") as f:
        written = 0
        while written < size:
            f.write(block)
            written += len(block)
    os.replace(path + ".tmp", path)
PY

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); nproc $(nproc)"
secs() { local s e; s=$(date +%s.%N); "$@" >"$DATA/out.txt" 2>"$DATA/err.txt"; e=$(date +%s.%N); echo "$e - $s" | bc; }
for name in ${LOGBENCH_FORMATS:-combined traefik json}; do
  f="$DATA/$name.log"
  cat "$f" >/dev/null
  ours=$(secs "$DATA/log_parse" "$name" "$f")
  cp "$DATA/out.txt" "$DATA/ours-$name.txt"; cat "$DATA/err.txt"
  if [ "$name" = json ]; then
    ref=$(secs bash -c "jq -r .status '$f' | sort | uniq -c")
    refname="jq -r .status | sort | uniq -c"
    awk '{print $2, $1}' "$DATA/out.txt" | sort >"$DATA/ref-$name.txt"
  else
    ref=$(secs mawk '{c[$9]++} END {for (k in c) print k, c[k]}' "$f")
    refname="mawk {c[\$9]++}"
    sort "$DATA/out.txt" >"$DATA/ref-$name.txt"
  fi
  if diff -q <(sort "$DATA/ours-$name.txt") "$DATA/ref-$name.txt" >/dev/null; then same=same; else same=DIFFERENT; fi
  printf '%-9s ours %7.2f s   %-32s %7.2f s   ratio %.2f   counts %s\n' \
    "$name" "$ours" "$refname" "$ref" "$(echo "$ours / $ref" | bc -l)" "$same"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
