#!/usr/bin/env bash
# remote_read_text and remote_write_text of a 64 MiB text file over loopback, each in one vlcall
# process (connect, then the call chained with "--"): over SFTP to an OpenSSH sshd started here
# as the current user (key login) beside `sftp -b` get and put of the same file, and over FTP to
# the pyftpdlib test server beside `curl ftp://...` and `curl -T`. Then the requests of one save
# of an existing file, from the paramiko test server's log and the FTP server's log.
# Not run by CI.
# Usage: bench/remote_text.sh [BUILD_DIR]   (default: build; SIZE_MB=64, ROUNDS=5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
SIZE_MB=${SIZE_MB:-64}
T=$(mktemp -d)
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$T"' EXIT
# shellcheck source=bench/lib/sshd.sh
source "$ROOT/bench/lib/sshd.sh"
start_sshd "$T"
PIDS+=("$SSHD")
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.05; done

mkdir -p "$T/remote" "$T/config/remote" "$T/ftp"
# Text lines of 10 to 90 characters, LF endings.
python3 - "$T/source.txt" "$SIZE_MB" <<'PY'
import random, sys
random.seed(7)
words = [w * k for w in "alpha beta gamma delta remote text save".split() for k in (1, 2)]
out, size, goal = [], 0, int(sys.argv[2]) << 20
while size < goal:
    line = " ".join(random.choice(words) for _ in range(random.randint(1, 9)))[:90] + "\n"
    out.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(out)[:goal])
PY
cp "$T/source.txt" "$T/remote/read.txt"
cp "$T/source.txt" "$T/ftp/read.txt"
q() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

SITE=$(printf '{"id":"b","name":"b","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"%s","auth":"keyFile","keyPath":"%s"}' \
  "$PORT" "$(id -un)" "$T/userkey")
KEY=$("$BUILD/bin/vlremote" "$SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/config/remote/known_hosts" "$KEY" >/dev/null
SFTP="sftp -q -i $T/userkey -P $PORT -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
echo "get $T/remote/read.txt $T/ref-down.txt" >"$T/get.batch"
echo "put $T/source.txt $T/remote/ref-up.txt" >"$T/put.batch"
TARGET='{"encoding":"utf-8","bom":false,"eol":"lf"}'
sftp_call() {  # COMMAND ARGS-JSON [vlcall words...]: connect, then the command
  local cmd=$1 args=$2
  shift 2
  printf '"%s", "remote_connect", %s, "--config-dir", "%s", "--", "%s"' "$BUILD/bin/vlcall" \
    "$(q "{\"request\":{\"site\":$SITE}}")" "$T/config" "$cmd"
  for w in ${args:+"$args"} "$@"; do printf ', %s' "$(q "$w")"; done
}

/usr/bin/python3 "$ROOT/remote/tests/fixtures/ftp_server.py" --root "$T/ftp" --log "$T/ftp.log" \
  --user bench:bench-pw >"$T/ftp.port" &
PIDS+=("$SSHD")
for _ in $(seq 100); do [ -s "$T/ftp.port" ] && break; sleep 0.05; done
FTP_PORT=$(head -1 "$T/ftp.port")
FTP_SITE=$(printf '{"id":"f","name":"f","protocol":"ftp","host":"127.0.0.1","port":%d,"user":"bench","auth":"password"}' "$FTP_PORT")
URL="ftp://bench:bench-pw@127.0.0.1:$FTP_PORT"
ftp_call() {
  local cmd=$1 args=$2
  shift 2
  printf '"%s", "remote_connect", %s, "--config-dir", "%s", "--", "%s"' "$BUILD/bin/vlcall" \
    "$(q "{\"request\":{\"site\":$FTP_SITE,\"secret\":\"bench-pw\"}}")" "$T/config" "$cmd"
  for w in ${args:+"$args"} "$@"; do printf ', %s' "$(q "$w")"; done
}

echo "nproc $(nproc); $(uptime)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "SFTP remote_read_text $SIZE_MB MiB vs sftp get",
   "ours": [$(sftp_call remote_read_text "{\"siteId\":\"b\",\"path\":\"$T/remote/read.txt\"}")],
   "ref": "$SFTP -b $T/get.batch 127.0.0.1",
   "target": ">= 0.9x throughput (ratio <= 1.11x)"},
  {"label": "SFTP remote_write_text $SIZE_MB MiB vs sftp put",
   "ours": [$(sftp_call remote_write_text '' --body "$T/source.txt" --meta "{\"siteId\":\"b\",\"path\":\"$T/remote/ours-up.txt\",\"target\":$TARGET}")],
   "ref": "$SFTP -b $T/put.batch 127.0.0.1",
   "target": ">= 0.9x throughput (ratio <= 1.11x)"},
  {"label": "FTP remote_read_text $SIZE_MB MiB vs curl ftp://",
   "ours": [$(ftp_call remote_read_text '{"siteId":"f","path":"/read.txt"}')],
   "ref": "curl -s -o $T/ref-ftp-down.txt $URL/read.txt",
   "target": ">= 0.9x throughput (ratio <= 1.11x)"},
  {"label": "FTP remote_write_text $SIZE_MB MiB vs curl -T",
   "ours": [$(ftp_call remote_write_text '' --body "$T/source.txt" --meta "{\"siteId\":\"f\",\"path\":\"/ours-up.txt\",\"target\":$TARGET}")],
   "ref": "curl -s -T $T/source.txt $URL/ref-up.txt",
   "target": ">= 0.9x throughput (ratio <= 1.11x)"}
]}
JSON
cmp "$T/source.txt" "$T/remote/ours-up.txt"
cmp "$T/source.txt" "$T/ftp/ours-up.txt"

# The requests of one save of the existing file, as the servers log them.
: >"$T/ftp.log"
python3 -c 'import json, subprocess, sys
subprocess.run(json.loads("[" + sys.argv[1] + "]"), stdout=subprocess.DEVNULL, check=True)' \
  "$(ftp_call remote_write_text '' --body "$T/source.txt" --meta "{\"siteId\":\"f\",\"path\":\"/ours-up.txt\",\"target\":$TARGET}")"
echo "FTP commands of one save (after the login):"
sed -n '/^PWD/,$p' "$T/ftp.log" | sed 1d | cut -d' ' -f1 | sort | uniq -c | sort -rn

mkdir -p "$T/py"
ssh-keygen -q -t ed25519 -N '' -f "$T/pykey"
/usr/bin/python3 "$ROOT/remote/tests/fixtures/ssh_server.py" --host-key "$T/pykey" --root "$T/py" \
  --log "$T/py.log" >"$T/py.port" 2>/dev/null &
PIDS+=("$SSHD")
for _ in $(seq 100); do [ -s "$T/py.port" ] && break; sleep 0.05; done
PY_SITE=$(printf '{"id":"p","name":"p","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"u","auth":"password"}' "$(head -1 "$T/py.port")")
printf 'secret' >"$T/py.secret"
PYKEY=$("$BUILD/bin/vlremote" --secret-file "$T/py.secret" "$PY_SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/config/remote/known_hosts" "$PYKEY" >/dev/null
cp "$T/source.txt" "$T/py/home/u/doc.txt"
"$BUILD/bin/vlcall" remote_connect "{\"request\":{\"site\":$PY_SITE,\"secret\":\"secret\"}}" --config-dir "$T/config" \
  -- remote_write_text --body "$T/source.txt" --meta "{\"siteId\":\"p\",\"path\":\"/home/u/doc.txt\",\"target\":$TARGET}" >/dev/null
echo "SFTP requests of one save (paramiko server, 32 KiB writes; OpenSSH takes 128 KiB ones):"
sed -n '/^sftp started/,$p' "$T/py.log" | grep '^sftp ' | grep -v '^sftp started' | sort | uniq -c | sort -rn
echo "  and WRITE requests: $((SIZE_MB * 32)) of 32 KiB here, $((SIZE_MB * 8)) of 128 KiB to OpenSSH; one CLOSE"
