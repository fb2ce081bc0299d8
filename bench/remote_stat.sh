#!/usr/bin/env bash
# 1,000 remote_stat calls through the connection pool in one vlcall process (connect, then the
# calls chained with "--") beside OpenSSH's `sftp -b` running 1,000 `ls -l` lines
# (its `ls` has no -d; on a file it lists that one file), against one
# sshd started here as the current user (key login). Not run by CI.
# Usage: bench/remote_stat.sh [BUILD_DIR]   (default: build; CALLS=1000, ROUNDS=5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
CALLS=${CALLS:-1000}
T=$(mktemp -d)
SSHD=
trap '[ -n "$SSHD" ] && kill $SSHD; rm -rf "$T"' EXIT
# shellcheck source=bench/lib/sshd.sh
source "$ROOT/bench/lib/sshd.sh"
start_sshd "$T"
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.05; done
mkdir -p "$T/remote" "$T/config/remote"
for i in $(seq 0 9); do echo "$i" >"$T/remote/f$i"; done
SITE=$(printf '{"id":"b","name":"b","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"%s","auth":"keyFile","keyPath":"%s"}' \
  "$PORT" "$(id -un)" "$T/userkey")
KEY=$("$BUILD/bin/vlremote" "$SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/config/remote/known_hosts" "$KEY" >/dev/null
# The same ten paths over and over, on both sides.
python3 - "$T" "$SITE" "$CALLS" >"$T/ours.json" <<'PY'
import json, sys
t, site, calls = sys.argv[1], json.loads(sys.argv[2]), int(sys.argv[3])
argv = ["remote_connect", json.dumps({"request": {"site": site}}), "--config-dir", t + "/config"]
for i in range(calls):
    argv += ["--", "remote_stat", json.dumps({"siteId": site["id"], "path": f"{t}/remote/f{i % 10}"})]
print(json.dumps(argv))
with open(t + "/ls.batch", "w") as f:
    for i in range(calls):
        f.write(f"ls -l {t}/remote/f{i % 10}\n")
PY
OURS=$(python3 -c 'import json,sys; print(json.dumps([sys.argv[1]] + json.load(open(sys.argv[2]))))' \
  "$BUILD/bin/vlcall" "$T/ours.json")
# Every call answered: "connected", then one FileStat per call.
python3 - "$OURS" "$CALLS" <<'PY'
import json, subprocess, sys
out = subprocess.run(json.loads(sys.argv[1]), check=True, capture_output=True, text=True).stdout
lines = out.splitlines()
assert '"connected"' in lines[0], lines[0]
assert len(lines) == 1 + int(sys.argv[2]) and all('"size"' in l for l in lines[1:]), out[-500:]
PY
SFTP="sftp -q -i $T/userkey -P $PORT -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "$CALLS remote_stat in one vlcall vs sftp -b $CALLS ls -l",
   "ours": $OURS,
   "ref": "$SFTP -b $T/ls.batch 127.0.0.1",
   "target": "<= 1.0x"}
]}
JSON
