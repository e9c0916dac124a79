#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli analyze` against its peers on the same generated trees, in one run, with a
# warm cache, and prints the ratios and peak memory.
#   bench/compare.sh [--build DIR] [--data DIR] [--cores N] [--runs N] [--cases "T1 T2"]
#                    [--with-freefilesync]   (installs Debian's freefilesync when missing)
# The trees (T1: ~200,000 files in ~2,000 folders per side; T2: 100,000 files in one folder per
# side; ~1% differing) are generated once under --data (default /tmp/velmora-bench).
# Peers: `find L R -printf ...` (one process over both trees: the floor of a single-threaded
# scan), `rsync -an --delete L/ R/`, and FreeFileSync's comparison when it is installed
# (a batch whose directions copy nothing).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench
cores=""
runs=5
cases="T1 T2"
with_ffs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --with-freefilesync) with_ffs=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -x "$build/bin/velmora-cli" ] || [ ! -x "$build/bench/gen_tree" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
  cmake --build "$build" -j4 --target velmora-cli gen_tree >/dev/null
fi
cli=$(realpath "$build/bin/velmora-cli")
gen=$(realpath "$build/bench/gen_tree")

pin=()
if [ -n "$cores" ]; then
  pin=(taskset -c "0-$((cores - 1))")
fi
if [ "$with_ffs" = 1 ] && ! command -v FreeFileSync >/dev/null; then
  apt-get install -y -o DPkg::Lock::Timeout=120 --no-install-recommends freefilesync xvfb xauth >/dev/null
fi
ffs=$(command -v FreeFileSync || true)

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
peak_mib() { # peak resident memory of a command line, MiB (the largest of its processes)
  /usr/bin/time -f %M -o "$tmp/rss" bash -c "$1 >/dev/null 2>&1" || true
  awk '{printf "%.0f", $1/1024}' "$tmp/rss"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-4s %-10s %10s %10s %10s\n' case tool "mean s" "ratio" "peak MiB"
for c in $cases; do
  dir="$data/$c"
  if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$gen" "$c" "$dir"
    touch "$dir/.done"
  fi
  L="$dir/L"; R="$dir/R"
  find "$L" "$R" >/dev/null # warm the cache
  declare -A cmd=(
    [velmora]="${pin[*]} $cli analyze --left $L --right $R"
    [find]="${pin[*]} find $L $R -printf '%T@ %s %m %p\n'"
    [rsync]="${pin[*]} rsync -an --delete $L/ $R/"
  )
  tools="velmora find rsync"
  if [ -n "$ffs" ]; then
    # Custom directions that copy nothing: the run compares and leaves both trees as they are
    # (it only creates and removes its lock file in each root). It runs headless under Xvfb,
    # with its settings and logs in the temp folder; its time includes its start-up.
    sed "s|@L@|$L|; s|@R@|$R|" bench/freefilesync-compare.ffs_batch >"$tmp/$c.ffs_batch"
    mkdir -p "$tmp/ffs-home"
    cmd[freefilesync]="env HOME=$tmp/ffs-home XDG_CONFIG_HOME=$tmp/ffs-home/.config xvfb-run -a $ffs $tmp/$c.ffs_batch"
    tools="$tools freefilesync"
  fi
  for t in $tools; do
    hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-json "$tmp/$c-$t.json" "${cmd[$t]}" >/dev/null 2>&1
  done
  base=$(mean "$tmp/$c-velmora.json")
  for t in $tools; do
    m=$(mean "$tmp/$c-$t.json")
    mem=$(peak_mib "${cmd[$t]}")
    ratio=$(python3 -c "print(f'{$base/$m:.2f}')")
    printf '%-4s %-10s %10.3f %10s %10s\n' "$c" "$t" "$m" "$( [ "$t" = velmora ] && echo "-" || echo "velmora/$t=$ratio")" "$mem"
  done
  unset cmd
done
