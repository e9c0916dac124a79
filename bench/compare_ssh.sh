#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli analyze` with the right side local and over SSH (helper mode: the far
# velmora-cli serve --stdio scans), against `ssh ... find -printf` on the same far tree as the
# floor, through an sshd of the script's own on 127.0.0.1 (a free port, throw-away keys).
#   bench/compare_ssh.sh [--build DIR] [--data DIR] [--runs N] [--case T1]
# The tree is generated once under --data (default /tmp/velmora-bench) by bench/gen_tree. Every
# SSH time includes the connection's set-up and the far login shell's start.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench
runs=5
case=T1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --case) case=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -x "$build/bin/velmora-cli" ] || [ ! -x "$build/bench/gen_tree" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
  cmake --build "$build" -j4 --target velmora-cli gen_tree >/dev/null
fi
cli=$(realpath "$build/bin/velmora-cli")
gen=$(realpath "$build/bench/gen_tree")

tmp=$(mktemp -d)
sshd_pid=""
cleanup() {
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The server: its own host key, the client's key as the only one it lets in, this user.
mkdir -p "$tmp/server" "$tmp/client" && chmod 700 "$tmp/client"
ssh-keygen -q -t ed25519 -N "" -f "$tmp/server/host_ed25519"
ssh-keygen -q -t ed25519 -N "" -f "$tmp/client/id_ed25519"
cp "$tmp/client/id_ed25519.pub" "$tmp/server/authorized_keys"
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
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
CONFIG
/usr/sbin/sshd -D -e -f "$tmp/server/sshd_config" 2>"$tmp/server/sshd.log" &
sshd_pid=$!
for _ in $(seq 200); do
  grep -q "Server listening on 127.0.0.1 port $port" "$tmp/server/sshd.log" && break
  sleep 0.05
done
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$tmp/server/host_ed25519.pub")" >"$tmp/client/known_hosts"
user=$(id -un)

dir="$data/$case"
if [ ! -f "$dir/.done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  "$gen" "$case" "$dir"
  touch "$dir/.done"
fi
L="$dir/L"; R="$dir/R"
find "$L" "$R" >/dev/null # warm the cache

ssh_opts="-F none -i $tmp/client/id_ed25519 -o UserKnownHostsFile=$tmp/client/known_hosts -o BatchMode=yes -p $port"
declare -A cmd=(
  [local]="$cli analyze --left $L --right $R"
  [ssh-helper]="$cli analyze --left $L --right ssh://$user@127.0.0.1:$port$R --ssh-folder $tmp/client --ssh-helper $cli"
  [ssh-find]="ssh $ssh_opts $user@127.0.0.1 \"find $R -printf '%p %s %T@\\n'\""
  [ssh-true]="ssh $ssh_opts $user@127.0.0.1 true"
)
# The helper's rows must be the local ones before its time means anything.
if ! diff <(${cmd[local]}) <(${cmd[ssh-helper]}) >/dev/null; then
  echo "the analysis over SSH gives other rows than the local one" >&2
  exit 1
fi

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
printf '%-4s %-11s %10s %s\n' case tool "mean s" "note"
for t in local ssh-helper ssh-find ssh-true; do
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/$t.json" "${cmd[$t]}" >"$tmp/$t.log" 2>&1 || { echo "$t:" >&2; cat "$tmp/$t.log" >&2; exit 1; }
done
base=$(mean "$tmp/local.json")
setup=$(mean "$tmp/ssh-true.json")
for t in local ssh-helper ssh-find ssh-true; do
  m=$(mean "$tmp/$t.json")
  case $t in
    local) note="" ;;
    ssh-true) note="the connection and the far shell alone" ;;
    *) note=$(python3 -c "print(f'{$m/$base:.2f} x local; {($m-$setup)/$base:.2f} x local without the set-up')") ;;
  esac
  printf '%-4s %-11s %10.3f %s\n' "$case" "$t" "$m" "$note"
done
