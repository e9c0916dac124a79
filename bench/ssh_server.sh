# SPDX-License-Identifier: GPL-3.0-or-later
# The SSH benchmarks' own sshd on 127.0.0.1 (a free port, throw-away host and user keys, this
# user) and the proxy that delays its traffic; sourced by compare_ssh.sh, compare_ssh_copy.sh and
# compare_sftp.sh. Both are stopped, and their folder removed, when the script exits.

# Starts the sshd; sets tmp (the client's keys in $tmp/client), port and sshd_pid.
bench_sshd_start() {
  tmp=$(mktemp -d)
  sshd_pid=""
  proxy_pid=""
  trap bench_ssh_cleanup EXIT
  mkdir -p "$tmp/server" "$tmp/client" && chmod 700 "$tmp/client"
  ssh-keygen -q -t ed25519 -N "" -f "$tmp/server/host_ed25519"
  ssh-keygen -q -t ed25519 -N "" -f "$tmp/client/id_ed25519"
  cp "$tmp/client/id_ed25519.pub" "$tmp/server/authorized_keys"
  [ "$(id -u)" = 0 ] && mkdir -p /run/sshd
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  # MaxStartups: the SFTP scan logs in on several connections at once.
  cat >"$tmp/server/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $tmp/server/host_ed25519
PidFile none
AuthorizedKeysFile $tmp/server/authorized_keys
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
MaxStartups 50
Subsystem sftp internal-sftp
CONFIG
  /usr/sbin/sshd -D -e -f "$tmp/server/sshd_config" 2>"$tmp/server/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 200); do
    grep -q "Server listening on 127.0.0.1 port $port" "$tmp/server/sshd.log" && break
    sleep 0.05
  done
  grep -q "Server listening on 127.0.0.1 port $port" "$tmp/server/sshd.log" || { cat "$tmp/server/sshd.log" >&2; exit 1; }
}

# The slow network: velmora-net-proxy ($1) relays to the sshd, holding each chunk $2 ms in each
# direction; sets slow (its port) and proxy_pid.
bench_proxy_start() {
  "$1" --to "$port" --delay-ms "$2" >"$tmp/proxy.out" 2>"$tmp/proxy.log" &
  proxy_pid=$!
  for _ in $(seq 200); do
    [ -s "$tmp/proxy.out" ] && break
    sleep 0.05
  done
  slow=$(head -n1 "$tmp/proxy.out")
  [ -n "$slow" ] || { echo "velmora-net-proxy did not start" >&2; cat "$tmp/proxy.log" >&2; exit 1; }
}

bench_ssh_cleanup() {
  for pid in $proxy_pid $sshd_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
