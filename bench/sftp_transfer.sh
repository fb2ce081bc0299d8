#!/usr/bin/env bash
# SFTP upload and download of a 1 GiB file over loopback to an OpenSSH sshd started here as the
# current user (key login): `vlremote upload`/`download` beside OpenSSH's `sftp -b` doing `put`
# and `get` of the same file, and `scp`; then the same through bench/lib/delay_proxy.py, which
# adds 10 ms each way, with a smaller file (DELAY_MB). Not run by CI.
# Usage: bench/sftp_transfer.sh [BUILD_DIR]   (default: build; SIZE_MB=1024, DELAY_MB=128,
# ROUNDS=5; OLD_VLREMOTE=path of an older vlremote, timed in the same rounds)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
SIZE_MB=${SIZE_MB:-1024}
DELAY_MB=${DELAY_MB:-128}
T=$(mktemp -d)
SSHD=
PROXY=
trap '[ -n "$SSHD" ] && kill $SSHD; [ -n "$PROXY" ] && kill $PROXY; rm -rf "$T"' EXIT
# shellcheck source=bench/lib/sshd.sh
source "$ROOT/bench/lib/sshd.sh"
start_sshd "$T"
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.05; done
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom >"$T/source.bin"
head -c $((DELAY_MB * 1024 * 1024)) "$T/source.bin" >"$T/small.bin"
mkdir "$T/remote"
python3 "$ROOT/bench/lib/delay_proxy.py" --to "$PORT" --delay 0.010 >"$T/proxy-port" &
PROXY=$!
for _ in $(seq 100); do [ -s "$T/proxy-port" ] && break; sleep 0.05; done
DPORT=$(head -1 "$T/proxy-port")
q() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
site() {
  printf '{"id":"b","name":"b","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"%s","auth":"keyFile","keyPath":"%s"}' \
    "$1" "$(id -un)" "$T/userkey"
}
SITE=$(site "$PORT")
DSITE=$(site "$DPORT")
KEY=$("$BUILD/bin/vlremote" "$SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/known_hosts" "$KEY" >/dev/null
KEY=$("$BUILD/bin/vlremote" "$DSITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/known_hosts" "$KEY" >/dev/null
OPTS="-q -i $T/userkey -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
SFTP="sftp $OPTS -P $PORT"
DSFTP="sftp $OPTS -P $DPORT"
echo "put $T/source.bin $T/remote/ref-up.bin" >"$T/put.batch"
echo "get $T/remote/ref-up.bin $T/ref-down.bin" >"$T/get.batch"
echo "put $T/small.bin $T/remote/ref-small-up.bin" >"$T/dput.batch"
echo "get $T/remote/ref-small-up.bin $T/ref-small-down.bin" >"$T/dget.batch"
$SFTP -b "$T/put.batch" "127.0.0.1" >/dev/null  # the files the downloads read
$SFTP -b "$T/dput.batch" "127.0.0.1" >/dev/null
VL="\"$BUILD/bin/vlremote\", \"--known-hosts\", \"$T/known_hosts\""
# `old ARGS`: the row's "old" entry (ARGS after the program's options) when OLD_VLREMOTE is set.
old() {
  [ -n "${OLD_VLREMOTE:-}" ] || return 0
  printf '"old": ["%s", "--known-hosts", "%s", %s],' "$OLD_VLREMOTE" "$T/known_hosts" "$1"
}
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "upload $SIZE_MB MiB vs sftp put",
   "ours": [$VL, $(q "$SITE"), "upload", "$T/remote/ours-up.bin", "$T/source.bin"],
   $(old "$(q "$SITE"), \"upload\", \"$T/remote/ours-up.bin\", \"$T/source.bin\"")
   "ref": "$SFTP -b $T/put.batch 127.0.0.1",
   "target": "<= 1.0x, median within 1.2x of min"},
  {"label": "upload $SIZE_MB MiB vs scp",
   "ours": [$VL, $(q "$SITE"), "upload", "$T/remote/ours-up.bin", "$T/source.bin"],
   $(old "$(q "$SITE"), \"upload\", \"$T/remote/ours-up.bin\", \"$T/source.bin\"")
   "ref": "scp $OPTS -P $PORT $T/source.bin 127.0.0.1:$T/remote/scp-up.bin",
   "target": "recorded"},
  {"label": "download $SIZE_MB MiB vs sftp get",
   "ours": [$VL, $(q "$SITE"), "download", "$T/remote/ref-up.bin", "$T/ours-down.bin"],
   $(old "$(q "$SITE"), \"download\", \"$T/remote/ref-up.bin\", \"$T/ours-down.bin\"")
   "ref": "$SFTP -b $T/get.batch 127.0.0.1",
   "target": "<= 1.11x (>= 0.9x the speed)"},
  {"label": "download $SIZE_MB MiB vs scp",
   "ours": [$VL, $(q "$SITE"), "download", "$T/remote/ref-up.bin", "$T/ours-down.bin"],
   $(old "$(q "$SITE"), \"download\", \"$T/remote/ref-up.bin\", \"$T/ours-down.bin\"")
   "ref": "scp $OPTS -P $PORT 127.0.0.1:$T/remote/ref-up.bin $T/scp-down.bin",
   "target": "recorded"},
  {"label": "10 ms each way: upload $DELAY_MB MiB vs sftp put",
   "ours": [$VL, $(q "$DSITE"), "upload", "$T/remote/ours-small-up.bin", "$T/small.bin"],
   $(old "$(q "$DSITE"), \"upload\", \"$T/remote/ours-small-up.bin\", \"$T/small.bin\"")
   "ref": "$DSFTP -b $T/dput.batch 127.0.0.1",
   "target": "<= 1.0x (2 MiB of writes in flight)"},
  {"label": "10 ms each way: download $DELAY_MB MiB vs sftp get",
   "ours": [$VL, $(q "$DSITE"), "download", "$T/remote/ref-small-up.bin", "$T/ours-small-down.bin"],
   $(old "$(q "$DSITE"), \"download\", \"$T/remote/ref-small-up.bin\", \"$T/ours-small-down.bin\"")
   "ref": "$DSFTP -b $T/dget.batch 127.0.0.1",
   "target": "<= 1.11x (>= 0.9x the speed)"}
]}
JSON
cmp "$T/source.bin" "$T/remote/ours-up.bin"
cmp "$T/source.bin" "$T/ours-down.bin"
cmp "$T/small.bin" "$T/remote/ours-small-up.bin"
cmp "$T/small.bin" "$T/ours-small-down.bin"
