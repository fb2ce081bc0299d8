#!/usr/bin/env bash
# remote_upload and remote_download of a 1 GiB file through the connection pool, the path the
# remote panel runs: each in one vlcall process (remote_connect, then the transfer chained with
# "--", its progress events printed as they come), over SFTP to an OpenSSH sshd and over plain
# FTP to the pyftpdlib test server, both started here on loopback. Beside them in the same
# rounds: `vlremote upload`/`download` (the transfer without the pool) and OpenSSH's `sftp -b`
# put/get or `curl -T`/`-o`. The copies are compared with the source at the end, and the progress
# events of one run of each are counted. Not run by CI.
# Usage: bench/remote_transfer_pool.sh [BUILD_DIR]   (default: build; SIZE_MB=1024, ROUNDS=5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
SIZE_MB=${SIZE_MB:-1024}
T=$(mktemp -d)
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$T"
}
trap cleanup EXIT
# shellcheck source=bench/lib/sshd.sh
source "$ROOT/bench/lib/sshd.sh"
start_sshd "$T"
PIDS+=("$SSHD")
for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.05; done
mkdir -p "$T/remote" "$T/ftp" "$T/config/remote"
/usr/bin/python3 "$ROOT/remote/tests/fixtures/ftp_server.py" --root "$T/ftp" \
  --user bench:bench-pw >"$T/ftp.port" &
PIDS+=("$!")
for _ in $(seq 100); do [ -s "$T/ftp.port" ] && break; sleep 0.05; done
FTP_PORT=$(head -1 "$T/ftp.port")
printf 'bench-pw' >"$T/secret"

head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom >"$T/source.bin"
cp "$T/source.bin" "$T/remote/down.bin"
cp "$T/source.bin" "$T/ftp/down.bin"
q() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

SITE=$(printf '{"id":"b","name":"b","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"%s","auth":"keyFile","keyPath":"%s"}' \
  "$PORT" "$(id -un)" "$T/userkey")
FTP_SITE=$(printf '{"id":"f","name":"f","protocol":"ftp","host":"127.0.0.1","port":%d,"user":"bench","auth":"password"}' "$FTP_PORT")
KH="$T/config/remote/known_hosts"
KEY=$("$BUILD/bin/vlremote" "$SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$KH" "$KEY" >/dev/null

# `pool SITE-ID CONNECT-REQUEST COMMAND ARGS`: vlcall's argv, connect then the transfer.
pool() {
  printf '"%s", "remote_connect", %s, "--config-dir", "%s", "--", "%s", %s' "$BUILD/bin/vlcall" \
    "$(q "$2")" "$T/config" "$3" "$(q "$4")"
}
SFTP_CONNECT="{\"request\":{\"site\":$SITE}}"
FTP_CONNECT="{\"request\":{\"site\":$FTP_SITE,\"secret\":\"bench-pw\"}}"
SFTP_UP=$(pool b "$SFTP_CONNECT" remote_upload "{\"id\":\"t1\",\"siteId\":\"b\",\"localPath\":\"$T/source.bin\",\"remotePath\":\"$T/remote/pool-up.bin\"}")
SFTP_DOWN=$(pool b "$SFTP_CONNECT" remote_download "{\"id\":\"t2\",\"siteId\":\"b\",\"remotePath\":\"$T/remote/down.bin\",\"localPath\":\"$T/pool-down.bin\"}")
FTP_UP=$(pool f "$FTP_CONNECT" remote_upload "{\"id\":\"t3\",\"siteId\":\"f\",\"localPath\":\"$T/source.bin\",\"remotePath\":\"/pool-up.bin\"}")
FTP_DOWN=$(pool f "$FTP_CONNECT" remote_download "{\"id\":\"t4\",\"siteId\":\"f\",\"remotePath\":\"/down.bin\",\"localPath\":\"$T/pool-ftp-down.bin\"}")
VL="\"$BUILD/bin/vlremote\", \"--known-hosts\", \"$KH\", \"--secret-file\", \"$T/secret\""
SFTP="sftp -q -i $T/userkey -P $PORT -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
echo "put $T/source.bin $T/remote/ref-up.bin" >"$T/put.batch"
echo "get $T/remote/down.bin $T/ref-down.bin" >"$T/get.batch"
URL="ftp://bench:bench-pw@127.0.0.1:$FTP_PORT"

# Progress events of one run of each: at most one per 100 ms, and the last one reaches the size.
for argv in "$SFTP_UP" "$SFTP_DOWN" "$FTP_UP" "$FTP_DOWN"; do
  python3 - "$argv" "$((SIZE_MB * 1024 * 1024))" <<'PY'
import json, subprocess, sys, time
argv, size = json.loads("[" + sys.argv[1] + "]"), int(sys.argv[2])
start = time.perf_counter()
out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
took = time.perf_counter() - start
events = [l for l in out.splitlines() if '"progress"' in l]
assert events and f'"done":{size}' in events[-1], out[-500:]
print(f"{argv[6]} {argv[-1][:40]}...: {len(events)} progress events in {took:.2f} s")
PY
done

echo "nproc $(nproc); $(uptime)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "old_head": "vlremote", "rows": [
  {"label": "SFTP remote_upload $SIZE_MB MiB through the pool vs sftp put",
   "ours": [$SFTP_UP],
   "old": [$VL, $(q "$SITE"), "upload", "$T/remote/vl-up.bin", "$T/source.bin"],
   "ref": "$SFTP -b $T/put.batch 127.0.0.1",
   "target": "<= 1.1x vlremote"},
  {"label": "SFTP remote_download $SIZE_MB MiB through the pool vs sftp get",
   "ours": [$SFTP_DOWN],
   "old": [$VL, $(q "$SITE"), "download", "$T/remote/down.bin", "$T/vl-down.bin"],
   "ref": "$SFTP -b $T/get.batch 127.0.0.1",
   "target": "<= 1.1x vlremote"},
  {"label": "FTP remote_upload $SIZE_MB MiB through the pool vs curl -T",
   "ours": [$FTP_UP],
   "old": [$VL, $(q "$FTP_SITE"), "upload", "/vl-up.bin", "$T/source.bin"],
   "ref": "curl -s -T $T/source.bin $URL/ref-up.bin",
   "target": "<= 1.1x vlremote"},
  {"label": "FTP remote_download $SIZE_MB MiB through the pool vs curl -o",
   "ours": [$FTP_DOWN],
   "old": [$VL, $(q "$FTP_SITE"), "download", "/down.bin", "$T/vl-ftp-down.bin"],
   "ref": "curl -s -o $T/ref-ftp-down.bin $URL/down.bin",
   "target": "<= 1.1x vlremote"}
]}
JSON
uptime
sum=$(sha256sum <"$T/source.bin")
for f in "$T/remote/pool-up.bin" "$T/pool-down.bin" "$T/ftp/pool-up.bin" "$T/pool-ftp-down.bin" \
  "$T/remote/vl-up.bin" "$T/vl-down.bin" "$T/ftp/vl-up.bin" "$T/vl-ftp-down.bin"; do
  [ "$(sha256sum <"$f")" = "$sum" ] || { echo "differs from the source: $f" >&2; exit 1; }
done
echo "all copies have the source's SHA-256"
