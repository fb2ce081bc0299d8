#!/usr/bin/env bash
# FTP upload and download of a 1 GiB file over loopback, plain and with explicit TLS, to one
# pyftpdlib server (remote/tests/fixtures/ftp_server.py) started here as the current user:
# `vlremote upload`/`download` beside `curl -T` and `curl -o` (`--ssl-reqd -k` for TLS); then
# plain FTP through bench/lib/delay_proxy.py, which adds 10 ms each way to the control and the
# passive data connections, with a smaller file (DELAY_MB). Ours saves through a temporary
# name and RNFR/RNTO, so the upload is also timed against curl doing the same (`-Q` after the
# transfer): replacing a file by rename has costs of its own on the server's file system.
# Not run by CI.
# Usage: bench/ftp_transfer.sh [BUILD_DIR]   (default: build; SIZE_MB=1024, DELAY_MB=128,
# ROUNDS=5; OLD_VLREMOTE=path of an older vlremote, timed in the same rounds)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
SIZE_MB=${SIZE_MB:-1024}
DELAY_MB=${DELAY_MB:-128}
T=$(mktemp -d)
SERVER=
PROXY=
trap '[ -n "$SERVER" ] && kill $SERVER; [ -n "$PROXY" ] && kill $PROXY; rm -rf "$T"' EXIT
mkdir "$T/remote"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$T/key.pem" \
  -out "$T/cert.pem" -days 2 -subj /CN=bench 2>/dev/null
/usr/bin/python3 "$ROOT/remote/tests/fixtures/ftp_server.py" --root "$T/remote" \
  --user bench:bench-pw --tls explicit --cert "$T/cert.pem" --key "$T/key.pem" >"$T/port" &
SERVER=$!
for _ in $(seq 100); do [ -s "$T/port" ] && break; sleep 0.05; done
PORT=$(head -1 "$T/port")
printf 'bench-pw' >"$T/secret"
python3 "$ROOT/bench/lib/delay_proxy.py" --to "$PORT" --delay 0.010 --ftp >"$T/proxy-port" &
PROXY=$!
for _ in $(seq 100); do [ -s "$T/proxy-port" ] && break; sleep 0.05; done
DPORT=$(head -1 "$T/proxy-port")
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom >"$T/source.bin"
head -c $((DELAY_MB * 1024 * 1024)) "$T/source.bin" >"$T/small.bin"
cp "$T/source.bin" "$T/remote/source.bin"
cp "$T/small.bin" "$T/remote/small.bin"
site() {
  printf '{"id":"b","name":"b","protocol":"%s","host":"127.0.0.1","port":%d,"user":"bench","auth":"password"}' "$1" "${2:-$PORT}"
}
PLAIN=$(site ftp)
TLS=$(site ftpsExplicit)
DELAYED=$(site ftp "$DPORT")
KEY=$("$BUILD/bin/vlremote" --secret-file "$T/secret" "$TLS" connect |
  python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/known_hosts" "$KEY" >/dev/null
q() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
URL="ftp://bench:bench-pw@127.0.0.1:$PORT"
DURL="ftp://bench:bench-pw@127.0.0.1:$DPORT"
VL="\"$BUILD/bin/vlremote\", \"--known-hosts\", \"$T/known_hosts\", \"--secret-file\", \"$T/secret\""
# `old ARGS`: the row's "old" entry (ARGS after the program's options) when OLD_VLREMOTE is set.
old() {
  [ -n "${OLD_VLREMOTE:-}" ] || return 0
  printf '"old": ["%s", "--known-hosts", "%s", "--secret-file", "%s", %s],' "$OLD_VLREMOTE" "$T/known_hosts" "$T/secret" "$1"
}
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "plain upload $SIZE_MB MiB vs curl -T",
   "ours": [$VL, $(q "$PLAIN"), "upload", "/ours-up.bin", "$T/source.bin"],
   $(old "$(q "$PLAIN"), \"upload\", \"/ours-up.bin\", \"$T/source.bin\"")
   "ref": "curl -s -T $T/source.bin $URL/ref-up.bin",
   "target": "<= 1.0x, median within 1.2x of min"},
  {"label": "plain upload $SIZE_MB MiB vs curl -T to a temporary name, then RNFR/RNTO",
   "ours": [$VL, $(q "$PLAIN"), "upload", "/ours-up.bin", "$T/source.bin"],
   $(old "$(q "$PLAIN"), \"upload\", \"/ours-up.bin\", \"$T/source.bin\"")
   "ref": "curl -s -T $T/source.bin $URL/.ref-saved.tmp -Q '-RNFR .ref-saved.tmp' -Q '-RNTO ref-saved.bin'",
   "target": "<= 1.0x, median within 1.2x of min"},
  {"label": "plain download $SIZE_MB MiB vs curl -o",
   "ours": [$VL, $(q "$PLAIN"), "download", "/source.bin", "$T/ours-down.bin"],
   $(old "$(q "$PLAIN"), \"download\", \"/source.bin\", \"$T/ours-down.bin\"")
   "ref": "curl -s -o $T/ref-down.bin $URL/source.bin",
   "target": "<= 1.11x (>= 0.9x the speed)"},
  {"label": "10 ms each way: upload $DELAY_MB MiB vs curl -T",
   "ours": [$VL, $(q "$DELAYED"), "upload", "/ours-small-up.bin", "$T/small.bin"],
   $(old "$(q "$DELAYED"), \"upload\", \"/ours-small-up.bin\", \"$T/small.bin\"")
   "ref": "curl -s --disable-epsv -T $T/small.bin $DURL/ref-small-up.bin",
   "target": "gap recorded"},
  {"label": "10 ms each way: download $DELAY_MB MiB vs curl -o",
   "ours": [$VL, $(q "$DELAYED"), "download", "/small.bin", "$T/ours-small-down.bin"],
   $(old "$(q "$DELAYED"), \"download\", \"/small.bin\", \"$T/ours-small-down.bin\"")
   "ref": "curl -s --disable-epsv -o $T/ref-small-down.bin $DURL/small.bin",
   "target": "<= 1.11x (>= 0.9x the speed)"}
]}
JSON
# curl's FTPS data connections are reset by pyftpdlib 1.5.7 (a bare TLS_FTPHandler too, TLS 1.2
# and 1.3 alike), so the TLS transfers are timed for ours alone; curl's attempt is shown.
if curl -s --ssl-reqd -k -o "$T/ref-down-tls.bin" "$URL/source.bin"; then
  echo "curl FTPS works with this server: add the TLS rows to the table"
else
  echo "curl FTPS against pyftpdlib: failed (status $?), no reference"
fi
for verb in upload download; do
  if [ $verb = upload ]; then args=(/ours-up-tls.bin "$T/source.bin"); else args=(/source.bin "$T/ours-down-tls.bin"); fi
  start=$(date +%s.%N)
  "$BUILD/bin/vlremote" --known-hosts "$T/known_hosts" --secret-file "$T/secret" "$TLS" $verb "${args[@]}" >/dev/null
  end=$(date +%s.%N)
  echo "TLS $verb $SIZE_MB MiB, ours: $(python3 -c "print(f'{$end - $start:.2f} s')")"
done
for f in remote/ours-up.bin remote/ours-up-tls.bin ours-down.bin ours-down-tls.bin; do
  cmp "$T/source.bin" "$T/$f"
done
cmp "$T/small.bin" "$T/remote/ours-small-up.bin"
cmp "$T/small.bin" "$T/ours-small-down.bin"
cmp "$T/source.bin" "$T/remote/ref-saved.bin"
