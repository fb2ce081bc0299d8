#!/usr/bin/env bash
# Remote file operations on large folders, each in one vlcall process (connect, then the
# command, chained with "--") beside the reference against the same server:
# - remote_list of a folder of 20,000 files over SFTP vs OpenSSH `sftp -b` with `ls -l`, against
#   one sshd started here as the current user (key login);
# - remote_list of the same folder over FTP vs `curl -s ftp://.../dir/` (LIST), against the
#   pyftpdlib test server (remote/tests/fixtures/ftp_server.py); our client lists with MLSD,
#   which that server writes more slowly than LIST, so `curl -X MLSD` is shown as well;
# - a recursive remote_delete of a folder of 5,000 files over SFTP vs `sftp -b` removing the
#   same tree file by file (`rm` per file, then `rmdir`); the tree is made afresh before each.
# Not run by CI.
# Usage: bench/remote_files.sh [BUILD_DIR]   (default: build; FILES=20000, DELETE=5000, ROUNDS=5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
FILES=${FILES:-20000}
DELETE=${DELETE:-5000}
T=$(mktemp -d)
SSHD=
FTPD=
trap '[ -n "$SSHD" ] && kill $SSHD; [ -n "$FTPD" ] && kill $FTPD; rm -rf "$T"' EXIT
# shellcheck source=bench/lib/sshd.sh
source "$ROOT/bench/lib/sshd.sh"
start_sshd "$T"
mkdir -p "$T/remote/big" "$T/config/remote"
/usr/bin/python3 "$ROOT/remote/tests/fixtures/ftp_server.py" --root "$T/remote" \
  --user bench:bench-pw >"$T/ftp-port" &
FTPD=$!
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && [ -s "$T/ftp-port" ] && break; sleep 0.05; done
FTP_PORT=$(head -1 "$T/ftp-port")
(cd "$T/remote/big" && seq -f 'file-%05g.txt' 1 "$FILES" | xargs touch)
SITE=$(printf '{"id":"b","name":"b","protocol":"sftp","host":"127.0.0.1","port":%d,"user":"%s","auth":"keyFile","keyPath":"%s"}' \
  "$PORT" "$(id -un)" "$T/userkey")
FTP_SITE=$(printf '{"id":"f","name":"f","protocol":"ftp","host":"127.0.0.1","port":%d,"user":"bench","auth":"password"}' "$FTP_PORT")
KEY=$("$BUILD/bin/vlremote" "$SITE" connect | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["hostKey"]))')
"$BUILD/bin/vlremote" known-hosts trust "$T/config/remote/known_hosts" "$KEY" >/dev/null
# The argv of each "ours" and the batch files of the reference.
python3 - "$T" "$SITE" "$FTP_SITE" "$DELETE" >"$T/ours.json" <<'PY'
import json, sys
t, site, ftp_site, delete = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3]), int(sys.argv[4])
def chain(s, secret, command, args):
    request = {"site": s}
    if secret:
        request["secret"] = secret
    args["siteId"] = s["id"]
    return ["remote_connect", json.dumps({"request": request}), "--config-dir", t + "/config",
            "--", command, json.dumps(args)]
print(json.dumps({
    "list": chain(site, None, "remote_list", {"path": t + "/remote/big"}),
    "ftp_list": chain(ftp_site, "bench-pw", "remote_list", {"path": "/big"}),
    "delete": chain(site, None, "remote_delete", {"path": t + "/remote/del", "recursive": True}),
}))
with open(t + "/ls.batch", "w") as f:
    f.write(f"ls -l {t}/remote/big\n")
with open(t + "/rm.batch", "w") as f:
    for i in range(1, delete + 1):
        f.write(f"rm {t}/remote/del/file-{i:05d}.txt\n")
    f.write(f"rmdir {t}/remote/del\n")
PY
ours() {
  python3 -c 'import json,sys; print(json.dumps([sys.argv[1]] + json.load(open(sys.argv[2]))[sys.argv[3]]))' \
    "$BUILD/bin/vlcall" "$T/ours.json" "$1"
}
MAKE_TREE="rm -rf $T/remote/del && mkdir $T/remote/del && cd $T/remote/del && seq -f 'file-%05g.txt' 1 $DELETE | xargs touch"
# Every answer checked once: all rows listed, the tree gone.
python3 - "$(ours list)" "$(ours ftp_list)" "$FILES" <<'PY'
import json, subprocess, sys
for argv in (json.loads(sys.argv[1]), json.loads(sys.argv[2])):
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout.splitlines()
    assert '"connected"' in out[0], out[0]
    assert len(json.loads(out[1])) == int(sys.argv[3]), out[1][:200]
PY
sh -c "$MAKE_TREE"
python3 -c 'import json,subprocess,sys; subprocess.run(json.loads(sys.argv[1]), check=True, capture_output=True)' "$(ours delete)"
[ ! -e "$T/remote/del" ]
SFTP="sftp -q -i $T/userkey -P $PORT -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes"
echo "nproc $(nproc)"
python3 "$ROOT/bench/lib/rounds.py" <<JSON
{"rounds": $ROUNDS, "rows": [
  {"label": "remote_list of $FILES files over SFTP vs sftp -b ls -l",
   "ours": $(ours list),
   "ref": "$SFTP -b $T/ls.batch 127.0.0.1",
   "target": "<= 1.0x"},
  {"label": "remote_list of $FILES files over FTP vs curl LIST",
   "ours": $(ours ftp_list),
   "ref": "curl -s ftp://bench:bench-pw@127.0.0.1:$FTP_PORT/big/",
   "target": "<= 1.0x"},
  {"label": "the same vs curl -X MLSD (the listing our client asks for)",
   "ours": $(ours ftp_list),
   "ref": "curl -s -X MLSD ftp://bench:bench-pw@127.0.0.1:$FTP_PORT/big/",
   "target": "(server floor)"},
  {"label": "recursive remote_delete of $DELETE files vs sftp -b rm per file",
   "ours": $(ours delete),
   "ref": "$SFTP -b $T/rm.batch 127.0.0.1",
   "before": $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$MAKE_TREE"),
   "target": "<= 1.0x"}
]}
JSON
