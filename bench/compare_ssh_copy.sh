#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli sync` to a side over SSH (helper mode) against `rsync -a -e ssh` to the same
# place, through an sshd of the script's own on 127.0.0.1 (a free port, throw-away keys):
#   T1full  ~200,000 files of 1-16 KiB copied into an empty far folder
#   T1inc   the same tree on both sides with 1% changed and 0.5% new on each side, one-way
#           (velmora --backup) against rsync -a
#   bench/compare_ssh_copy.sh [--build DIR] [--data DIR] [--runs N] [--cases "T1full T1inc"]
#                             [--delay-ms D] [--without-velmora] [--folders F]
# --folders F (default 2000, the whole T1) takes the first F folders of 100 files each only: a
# smaller tree for a quicker comparison (its data folder is named after it).
# --delay-ms D (default 0: straight to the sshd) sends both tools through velmora-net-proxy,
# holding every chunk D ms each way. --without-velmora times rsync's half only. Every run starts
# from the same state (the prepare step restores it and flushes dirty pages with `sync`); every
# time includes the connection's set-up and the far login shell's start, which `ssh true` shows.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench-ssh-copy
runs=3
cases="T1full T1inc"
delay=0
velmora=1
folders=2000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --delay-ms) delay=$2; shift 2 ;;
    --without-velmora) velmora=0; shift ;;
    --folders) folders=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# Always brought up to date, so that a stale build is never measured.
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
cmake --build "$build" -j4 --target velmora-cli gen_copy_tree velmora-net-proxy >/dev/null
cli=$(realpath "$build/bin/velmora-cli")
gen=$(realpath "$build/bench/gen_copy_tree")
proxy=$(realpath "$build/tests/velmora-net-proxy")

. bench/ssh_server.sh
bench_sshd_start
far=$port
if [ "$delay" != 0 ]; then
  bench_proxy_start "$proxy" "$delay"
  far=$slow
fi
echo "[127.0.0.1]:$far $(cut -d' ' -f1,2 "$tmp/server/host_ed25519.pub")" >"$tmp/client/known_hosts"
user=$(id -un)
ssh_cmd="ssh -F none -i $tmp/client/id_ed25519 -o UserKnownHostsFile=$tmp/client/known_hosts -o BatchMode=yes -p $far"

# velmora-cli sync to the far folder R; rsync to the same folder.
velmora_sync() { # L R [options]
  echo "$cli sync --left $1 --right ssh://$user@127.0.0.1:$far$2 --ssh-folder $tmp/client --ssh-helper $cli ${3:-}"
}
rsync_sync() { # L R
  echo "rsync -a -e '$ssh_cmd' $1/ $user@127.0.0.1:$2/"
}
# Removes the records of the last run that velmora-cli keeps beside itself (a build copy), so that
# each timed run starts as the first run on its folders.
forget="rm -f $(dirname "$cli")/pair-*.db $(dirname "$cli")/pair-*.db-* $(dirname "$cli")/pair-*.db.*"
# Every file of the first tree is in the second with the same bytes (the second may hold more);
# the reserved folders a run may leave in its roots are no part of it.
same_tree() {
  [ -z "$(rsync -rnc --exclude=__FileSync__ --exclude=__Save__ --out-format=%n "$1/" "$2/" | grep -v '/$')" ]
}

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
# measure NAME PREPARE COMMAND: mean seconds of COMMAND over the runs, PREPARE before each.
measure() {
  hyperfine -N --style none --runs "$runs" --prepare "$2" --export-json "$tmp/$1.json" "$3" >"$tmp/$1.log" 2>&1 ||
    { echo "$1:" >&2; cat "$tmp/$1.log" >&2; return 1; }
  mean "$tmp/$1.json"
}
# velmora's half is tried first on a small tree: a build whose sync does not take a side over SSH
# yet is told apart at once from a slow one.
if [ "$velmora" = 1 ]; then
  mkdir -p "$tmp/probe/L/a" "$tmp/probe/R"
  echo one >"$tmp/probe/L/a/one.txt"
  echo two >"$tmp/probe/L/two.txt"
  if ! bash -c "$(velmora_sync "$tmp/probe/L" "$tmp/probe/R")" >"$tmp/probe.log" 2>&1 ||
    ! diff -rq -x __FileSync__ -x __Save__ "$tmp/probe/L" "$tmp/probe/R" >/dev/null; then
    echo "velmora-cli sync to ssh:// does not work in this build, its half is left out: $(tail -n1 "$tmp/probe.log")" >&2
    velmora=0
  fi
fi
# velmora's half runs once untimed before it is timed, and the far tree it leaves is checked
# against the source.
velmora_works() { # NAME PREPARE COMMAND L R
  [ "$velmora" = 1 ] || return 1
  bash -c "$2"
  if ! bash -c "$3" >"$tmp/$1.check" 2>&1; then
    echo "$1: velmora-cli sync to ssh:// failed: $(tail -n1 "$tmp/$1.check")" >&2
    exit 1
  fi
  same_tree "$4" "$5" || { echo "$1: the far folder does not hold the source after velmora-cli sync" >&2; exit 1; }
}
report() { # case tool seconds rsync-seconds target
  printf '%-7s %-18s %9.2f   %s\n' "$1" "$2" "$3" \
    "$(python3 -c "print(f'{$3/$4:.2f} x rsync (target <= $5)')")"
}

setup=$(measure ssh-true "true" "$ssh_cmd $user@127.0.0.1 true")
echo "delay: $delay ms each way; ssh true (the connection and the far login shell alone): $(printf '%.2f' "$setup") s"
printf '%-7s %-18s %9s\n' case tool "mean s"
ready() { [ -f "$1/.done" ]; }
# The whole T1 keeps its folder names; a part of it is kept apart.
part=""
[ "$folders" = 2000 ] || part="-$folders"

for c in $cases; do
  case $c in
  T1full)
    dir=$data/T1$part
    ready "$dir" || { rm -rf "$dir"; mkdir -p "$dir"; "$gen" T1 "$dir" "$folders"; touch "$dir/.done"; }
    L=$dir/L R=$dir/R
    find "$L" >/dev/null
    prep="bash -c 'rm -rf $R && mkdir $R && $forget && sync'"
    rs=$(measure T1full-rsync "$prep" "$(rsync_sync "$L" "$R")")
    bash -c "$prep" && bash -c "$(rsync_sync "$L" "$R")" && same_tree "$L" "$R" ||
      { echo "T1full: rsync's far folder is not the source" >&2; exit 1; }
    printf '%-7s %-18s %9.2f\n' T1full "rsync -a -e ssh" "$rs"
    v="$(velmora_sync "$L" "$R")"
    if velmora_works T1full-velmora "$prep" "$v" "$L" "$R"; then
      report T1full "velmora sync" "$(measure T1full-velmora "$prep" "$v")" "$rs" 1.0
    fi
    rm -rf "$R"
    ;;
  T1inc)
    dir=$data/T1inc$part
    if ! ready "$dir"; then
      rm -rf "$dir"
      mkdir -p "$dir/P" "$dir/W"
      "$gen" T1 "$dir/P" "$folders"
      cp -a "$dir/P/L" "$dir/P/R"
      "$gen" change "$dir/P/L" "$dir/P/R" "$folders"
      # The left side is only read: hard links cost no room; the prepare step puts back anything
      # a run added or removed there.
      cp -al "$dir/P/L" "$dir/W/L"
      cp -a "$dir/P/R" "$dir/W/R"
      touch "$dir/.done"
    fi
    L=$dir/W/L R=$dir/W/R
    find "$L" "$R" >/dev/null
    prep="bash -c 'rsync -a --delete $dir/P/L/ $L/ && rsync -a --delete $dir/P/R/ $R/ && $forget && sync'"
    rs=$(measure T1inc-rsync "$prep" "$(rsync_sync "$L" "$R")")
    printf '%-7s %-18s %9.2f\n' T1inc "rsync -a -e ssh" "$rs"
    v="$(velmora_sync "$L" "$R" --backup)"
    bash -c "$prep" && bash -c "$(rsync_sync "$L" "$R")" && same_tree "$L" "$R" ||
      { echo "T1inc: rsync's far folder does not hold the source" >&2; exit 1; }
    if velmora_works T1inc-velmora "$prep" "$v" "$L" "$R"; then
      report T1inc "velmora --backup" "$(measure T1inc-velmora "$prep" "$v")" "$rs" 1.0
    fi
    ;;
  *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
