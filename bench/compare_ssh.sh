#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli analyze` with the right side local and over SSH (helper mode: the far
# velmora-cli serve --stdio scans), against `ssh ... find -printf` on the same far tree as the
# floor, through an sshd of the script's own on 127.0.0.1 (a free port, throw-away keys), once
# straight and once through velmora-net-proxy holding every chunk --delay-ms (default 1) each way.
#   bench/compare_ssh.sh [--build DIR] [--data DIR] [--runs N] [--case T1] [--delay-ms D]
# The tree is generated once under --data (default /tmp/velmora-bench) by bench/gen_tree. Every
# SSH time includes the connection's set-up and the far login shell's start; `ssh true` measures
# those alone, and the notes give each time also without them.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench
runs=5
case=T1
delay=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --case) case=$2; shift 2 ;;
    --delay-ms) delay=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# Always brought up to date, so that a stale build is never measured.
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
cmake --build "$build" -j4 --target velmora-cli gen_tree velmora-net-proxy >/dev/null
cli=$(realpath "$build/bin/velmora-cli")
gen=$(realpath "$build/bench/gen_tree")
proxy=$(realpath "$build/tests/velmora-net-proxy")

. bench/ssh_server.sh
bench_sshd_start
bench_proxy_start "$proxy" "$delay"

for p in "$port" "$slow"; do
  echo "[127.0.0.1]:$p $(cut -d' ' -f1,2 "$tmp/server/host_ed25519.pub")"
done >"$tmp/client/known_hosts"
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

ssh_opts="-F none -i $tmp/client/id_ed25519 -o UserKnownHostsFile=$tmp/client/known_hosts -o BatchMode=yes"
declare -A cmd=([local]="$cli analyze --left $L --right $R")
tools="local"
for net in direct delay; do
  p=$port
  [ $net = delay ] && p=$slow
  cmd[helper-$net]="$cli analyze --left $L --right ssh://$user@127.0.0.1:$p$R --ssh-folder $tmp/client --ssh-helper $cli"
  cmd[find-$net]="ssh $ssh_opts -p $p $user@127.0.0.1 \"find $R -printf '%p %s %T@\\n'\""
  cmd[true-$net]="ssh $ssh_opts -p $p $user@127.0.0.1 true"
  tools="$tools helper-$net find-$net true-$net"
done
# The helper's rows must be the local ones before its time means anything.
${cmd[local]} >"$tmp/local.rows" 2>/dev/null
for net in direct delay; do
  if ! ${cmd[helper-$net]} 2>/dev/null | diff -q "$tmp/local.rows" - >/dev/null; then
    echo "the analysis over SSH ($net) gives other rows than the local one" >&2
    exit 1
  fi
done

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
for t in $tools; do
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/$t.json" "${cmd[$t]}" >"$tmp/$t.log" 2>&1 || { echo "$t:" >&2; cat "$tmp/$t.log" >&2; exit 1; }
done
base=$(mean "$tmp/local.json")
files=$(find "$R" | wc -l)
echo "$case: $files entries on the far side; local analysis of both sides $(printf '%.3f' "$base") s; delay: $delay ms each way"
printf '%-4s %-13s %9s  %s\n' case tool "mean s" "note"
for t in $tools; do
  m=$(mean "$tmp/$t.json")
  net=${t#*-}
  setup=$(mean "$tmp/true-$net.json" 2>/dev/null || echo 0)
  case $t in
    local) note="" ;;
    true-*) note="the connection and the far login shell alone" ;;
    helper-*) note=$(python3 -c "b=$base; m=$m; s=$setup; print(f'{m/b:.2f} x local; without the set-up {(m-s):.3f} s = {(m-s)/b:.2f} x local (target <= 2)')") ;;
    find-*) note=$(python3 -c "b=$base; m=$m; s=$setup; print(f'{m/b:.2f} x local; without the set-up {(m-s):.3f} s = {(m-s)/b:.2f} x local')") ;;
  esac
  printf '%-4s %-13s %9.3f  %s\n' "$case" "$t" "$m" "$note"
done
