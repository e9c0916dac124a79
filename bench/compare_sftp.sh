#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli analyze` with the right side over SSH in helper mode and over plain SFTP
# (--ssh-sftp), directly and through velmora-net-proxy holding every chunk 1 ms each way, against
# the local analysis and `ssh ... find -printf` through the same proxy as the floor; through an
# sshd of the script's own on 127.0.0.1 (a free port, throw-away keys, internal-sftp).
#   bench/compare_sftp.sh [--build DIR] [--data DIR] [--runs N] [--case T1] [--delay-ms D]
# The build needs velmora-cli, gen_tree and velmora-net-proxy (tests/). Every SSH time includes
# the connections' set-up; the helper's also the far login shell's start (ssh-true alone).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench
runs=3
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

if [ ! -x "$build/bin/velmora-cli" ] || [ ! -x "$build/bench/gen_tree" ] || [ ! -x "$build/tests/velmora-net-proxy" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
  cmake --build "$build" -j4 --target velmora-cli gen_tree velmora-net-proxy >/dev/null
fi
cli=$(realpath "$build/bin/velmora-cli")
gen=$(realpath "$build/bench/gen_tree")
proxy=$(realpath "$build/tests/velmora-net-proxy")

. bench/ssh_server.sh
bench_sshd_start
bench_proxy_start "$proxy" "$delay"
key=$(cut -d' ' -f1,2 "$tmp/server/host_ed25519.pub")
printf '[127.0.0.1]:%s %s\n[127.0.0.1]:%s %s\n' "$port" "$key" "$slow" "$key" >"$tmp/client/known_hosts"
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

far="--ssh-folder $tmp/client"
ssh_opts="-F none -i $tmp/client/id_ed25519 -o UserKnownHostsFile=$tmp/client/known_hosts -o BatchMode=yes"
names=(local helper sftp helper-1ms sftp-1ms find-1ms true-1ms)
declare -A cmd=(
  [local]="$cli analyze --left $L --right $R"
  [helper]="$cli analyze --left $L --right ssh://$user@127.0.0.1:$port$R $far --ssh-helper $cli"
  [sftp]="$cli analyze --left $L --right ssh://$user@127.0.0.1:$port$R $far --ssh-sftp"
  [helper-1ms]="$cli analyze --left $L --right ssh://$user@127.0.0.1:$slow$R $far --ssh-helper $cli"
  [sftp-1ms]="$cli analyze --left $L --right ssh://$user@127.0.0.1:$slow$R $far --ssh-sftp"
  [find-1ms]="ssh $ssh_opts -p $slow $user@127.0.0.1 \"find $R -printf '%p %s %T@\\n'\""
  [true-1ms]="ssh $ssh_opts -p $slow $user@127.0.0.1 true"
)
# The far sides' rows must be the local ones before their times mean anything.
for t in helper sftp; do
  if ! diff <(${cmd[local]}) <(${cmd[$t]}) >"$tmp/$t.diff"; then
    echo "the analysis over SSH ($t) gives other rows than the local one:" >&2
    head -20 "$tmp/$t.diff" >&2
    exit 1
  fi
done

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
for t in "${names[@]}"; do
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/$t.json" "${cmd[$t]}" >"$tmp/$t.log" 2>&1 || { echo "$t:" >&2; cat "$tmp/$t.log" >&2; exit 1; }
done
printf '%-4s %-11s %10s %s\n' case tool "mean s" "note"
base=$(mean "$tmp/local.json")
helper1=$(mean "$tmp/helper-1ms.json")
for t in "${names[@]}"; do
  m=$(mean "$tmp/$t.json")
  case $t in
    local) note="" ;;
    true-1ms) note="the connection and the far shell alone, ${delay} ms each way" ;;
    sftp-1ms) note=$(python3 -c "print(f'{$m/$base:.2f} x local; {$m/$helper1:.2f} x the helper with the same delay')") ;;
    *) note=$(python3 -c "print(f'{$m/$base:.2f} x local')") ;;
  esac
  printf '%-4s %-11s %10.3f %s\n' "$case" "$t" "$m" "$note"
done
