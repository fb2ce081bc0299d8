#!/usr/bin/env bash
# SFTP upload and download of a 1 GB file over loopback to an OpenSSH sshd started here as the
# current user (key login): `vlremote upload`/`download` beside OpenSSH's `sftp -b` doing `put`
# and `get` of the same file. Not run by CI.
# Usage: bench/sftp_transfer.sh [BUILD_DIR]   (default: build; SIZE_MB=1000, ROUNDS=5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
SIZE_MB=${SIZE_MB:-1000}
T=$(mktemp -d)
SSHD=
trap '[ -n "$SSHD" ] && kill $SSHD; rm -rf "$T"' EXIT
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$T/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$T/userkey"
cp "$T/userkey.pub" "$T/authorized_keys"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$T/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $PORT
HostKey $T/hostkey
AuthorizedKeysFile $T/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $T/sshd.pid
Subsystem sftp internal-sftp
CONF
/usr/sbin/sshd -D -e -f "$T/sshd_config" -E "$T/sshd.log" &
SSHD=$!
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.05; done
head -c $((SIZE_MB * 1000 * 1000)) /dev/urandom >"$T/source.bin"
mkdir "$T/remote"
SITE=$(printf '{"id":"b","name":"b","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"%s","auth":"keyFile","keyPath":"%s"}' \
  "$PORT" "$(id -un)" "$T/userkey")
KEY=$("$BUILD/bin/vlremote" "$SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/known_hosts" "$KEY" >/dev/null
SFTP="sftp -q -i $T/userkey -P $PORT -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
echo "put $T/source.bin $T/remote/ref-up.bin" >"$T/put.batch"
echo "get $T/remote/ref-up.bin $T/ref-down.bin" >"$T/get.batch"
$SFTP -b "$T/put.batch" "127.0.0.1" >/dev/null  # the file the downloads read
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "upload $SIZE_MB MB vs sftp put",
   "ours": ["$BUILD/bin/vlremote", "--known-hosts", "$T/known_hosts", $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$SITE"), "upload", "$T/remote/ours-up.bin", "$T/source.bin"],
   "ref": "$SFTP -b $T/put.batch 127.0.0.1",
   "target": "<= 1.5x (libssh 0.10 writes unpipelined)"},
  {"label": "download $SIZE_MB MB vs sftp get",
   "ours": ["$BUILD/bin/vlremote", "--known-hosts", "$T/known_hosts", $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$SITE"), "download", "$T/remote/ref-up.bin", "$T/ours-down.bin"],
   "ref": "$SFTP -b $T/get.batch 127.0.0.1",
   "target": "<= 1.0x"}
]}
JSON
cmp "$T/source.bin" "$T/remote/ours-up.bin"
cmp "$T/source.bin" "$T/ours-down.bin"
