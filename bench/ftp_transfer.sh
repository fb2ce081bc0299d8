#!/usr/bin/env bash
# FTP upload and download of a 1 GB file over loopback, plain and with explicit TLS, to one
# pyftpdlib server (remote/tests/fixtures/ftp_server.py) started here as the current user:
# `vlremote upload`/`download` beside `curl -T` and `curl -o` (`--ssl-reqd -k` for TLS).
# Not run by CI.
# Usage: bench/ftp_transfer.sh [BUILD_DIR]   (default: build; SIZE_MB=1000, ROUNDS=3)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-3}
SIZE_MB=${SIZE_MB:-1000}
T=$(mktemp -d)
SERVER=
trap '[ -n "$SERVER" ] && kill $SERVER; rm -rf "$T"' EXIT
mkdir "$T/remote"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$T/key.pem" \
  -out "$T/cert.pem" -days 2 -subj /CN=bench 2>/dev/null
/usr/bin/python3 "$ROOT/remote/tests/fixtures/ftp_server.py" --root "$T/remote" \
  --user bench:bench-pw --tls explicit --cert "$T/cert.pem" --key "$T/key.pem" >"$T/port" &
SERVER=$!
for _ in $(seq 100); do [ -s "$T/port" ] && break; sleep 0.05; done
PORT=$(head -1 "$T/port")
printf 'bench-pw' >"$T/secret"
head -c $((SIZE_MB * 1000 * 1000)) /dev/urandom >"$T/source.bin"
cp "$T/source.bin" "$T/remote/source.bin"
site() {
  printf '{"id":"b","name":"b","protocol":"%s","host":"127.0.0.1","port":%d,"user":"bench","auth":"password"}' "$1" "$PORT"
}
PLAIN=$(site ftp)
TLS=$(site ftpsExplicit)
KEY=$("$BUILD/bin/vlremote" --secret-file "$T/secret" "$TLS" connect |
  python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/known_hosts" "$KEY" >/dev/null
q() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
URL="ftp://bench:bench-pw@127.0.0.1:$PORT"
VL="\"$BUILD/bin/vlremote\", \"--known-hosts\", \"$T/known_hosts\", \"--secret-file\", \"$T/secret\""
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "plain upload $SIZE_MB MB vs curl -T",
   "ours": [$VL, $(q "$PLAIN"), "upload", "/ours-up.bin", "$T/source.bin"],
   "ref": "curl -s -T $T/source.bin $URL/ref-up.bin",
   "target": "<= 1.0x"},
  {"label": "plain download $SIZE_MB MB vs curl -o",
   "ours": [$VL, $(q "$PLAIN"), "download", "/source.bin", "$T/ours-down.bin"],
   "ref": "curl -s -o $T/ref-down.bin $URL/source.bin",
   "target": "<= 1.0x"}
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
  echo "TLS $verb $SIZE_MB MB, ours: $(python3 -c "print(f'{$end - $start:.2f} s')")"
done
for f in remote/ours-up.bin remote/ours-up-tls.bin ours-down.bin ours-down-tls.bin; do
  cmp "$T/source.bin" "$T/$f"
done
