# An OpenSSH server on 127.0.0.1 as the current user, for the SFTP benchmarks.
# `start_sshd DIR` writes a host key, a user key ("DIR/userkey", the only authorised one) and a
# configuration into DIR, starts sshd in the background and sets PORT and SSHD (its pid); the
# caller waits for the port and kills SSHD when done. Logs go to "DIR/sshd.log".
start_sshd() {
  local dir=$1
  [ "$(id -u)" = 0 ] && mkdir -p /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$dir/hostkey"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/userkey"
  cp "$dir/userkey.pub" "$dir/authorized_keys"
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $PORT
HostKey $dir/hostkey
AuthorizedKeysFile $dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $dir/sshd.pid
Subsystem sftp internal-sftp
CONF
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" -E "$dir/sshd.log" &
  SSHD=$!
}
