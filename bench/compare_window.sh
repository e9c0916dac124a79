#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sync window against velmora-cli on the benchmark tree T1, in one run, warm cache:
#   analyze  the window's analysis and Changes view (velmora-bench-window --left L --right R)
#            against `velmora-cli analyze`                                   (target <= 1.3x)
#   sync     the window's synchronisation of the T1 full copy (--sync, analysis included)
#            against `velmora-cli sync` into an empty folder                 (target <= 1.2x)
# and the window filled from a result of 1,000,000 rows (velmora-bench-window --rows).
#   bench/compare_window.sh [--build DIR] [--data DIR] [--runs N] [--cases "rows analyze sync"]
# Both programs come from the same build (with Qt), so that they are built alike.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/dev
data=/tmp/velmora-bench-window
runs=3
cases="rows analyze sync"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target velmora-cli velmora-bench-window gen_tree gen_copy_tree >/dev/null
cli=$(realpath "$build/bin/velmora-cli")
win=$(realpath "$build/bench/velmora-bench-window")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"; }
ratio() { python3 -c "print(f'{$1/$2:.2f}')"; }

for c in $cases; do
  case $c in
  rows)
    echo "rows: $win --rows 1000000"
    "$win" --rows 1000000 2>/dev/null
    ;;
  analyze)
    dir=$data/T1
    if [ ! -f "$dir/.done" ]; then rm -rf "$dir"; mkdir -p "$dir"; "$build/bench/gen_tree" T1 "$dir"; touch "$dir/.done"; fi
    find "$dir/L" "$dir/R" >/dev/null
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/analyze.json" \
      "$win --left $dir/L --right $dir/R" "$cli analyze --left $dir/L --right $dir/R" >/dev/null
    w=$(mean "$tmp/analyze.json" 0); v=$(mean "$tmp/analyze.json" 1)
    printf 'analyze T1   window %.2f s   cli %.2f s   window/cli = %s (target <= 1.3)\n' "$w" "$v" "$(ratio "$w" "$v")"
    "$win" --left "$dir/L" --right "$dir/R" 2>/dev/null
    ;;
  sync)
    dir=$data/T1copy
    if [ ! -f "$dir/.done" ]; then rm -rf "$dir"; mkdir -p "$dir"; "$build/bench/gen_copy_tree" T1 "$dir"; touch "$dir/.done"; fi
    L=$dir/L R=$dir/R
    find "$L" >/dev/null
    prep="bash -c 'rm -rf $R && mkdir $R && sync'"
    hyperfine -N --style none --runs "$runs" --prepare "$prep" --export-json "$tmp/sync.json" \
      "$win --left $L --right $R --sync" "$cli sync --left $L --right $R" >/dev/null
    w=$(mean "$tmp/sync.json" 0); v=$(mean "$tmp/sync.json" 1)
    printf 'sync T1full  window %.2f s   cli %.2f s   window/cli = %s (target <= 1.2)\n' "$w" "$v" "$(ratio "$w" "$v")"
    bash -c "rm -rf $R && mkdir $R && sync"
    "$win" --left "$L" --right "$R" --sync 2>/dev/null
    rm -rf "$R"
    ;;
  *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
