#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli sync` against its peers on the same generated trees, in one run, warm cache,
# and prints the ratios:
#   T1full  ~200,000 files of 1-16 KiB copied into an empty folder: cp -a, rsync -a
#   T1inc   the same tree on both sides with 1% changed and 0.5% new on each side:
#           one-way (--backup) against rsync -a; two-way against unison -batch (archive built
#           beforehand)
#   T3      a few files of 1 GiB copied into an empty folder: cp -a
#   bench/compare_copy.sh [--build DIR] [--data DIR] [--runs N] [--cases "T1full T1inc T3"]
# Every run starts from the same state (the prepare step restores it and flushes the page cache's
# dirty pages with `sync`, so that no run pays for the previous one's writes).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench-copy
runs=3
cases="T1full T1inc T3"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# Always brought up to date, so that a stale build is never measured.
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
cmake --build "$build" -j4 --target velmora-cli gen_copy_tree >/dev/null
cli=$(realpath "$build/bin/velmora-cli")
gen=$(realpath "$build/bench/gen_copy_tree")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Removes the records of the last run that velmora-cli keeps beside itself (a build copy), so that
# each timed run starts as the first run on its folders: a folder made again is another root, and
# a restored tree is not what the previous run left.
forget="rm -f $(dirname "$cli")/pair-*.db $(dirname "$cli")/pair-*.db-* $(dirname "$cli")/pair-*.db.*"

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }

# measure NAME PREPARE COMMAND: mean seconds of COMMAND over the runs, PREPARE before each.
measure() {
  hyperfine -N --style none --runs "$runs" --prepare "$2" --export-json "$tmp/$1.json" "$3" >/dev/null
  mean "$tmp/$1.json"
}

report() { # case tool seconds base-seconds target
  local ratio
  ratio=$(python3 -c "print(f'{$4/$3:.2f}')")
  printf '%-7s %-22s %9.2f   velmora/%s = %s%s\n' "$1" "$2" "$3" "$2" "$ratio" "${5:+   (target <= $5)}"
}

printf '%-7s %-22s %9s\n' case tool "mean s"

ready() { [ -f "$1/.done" ]; }

for c in $cases; do
  case $c in
  T1full)
    dir=$data/T1
    ready "$dir" || { rm -rf "$dir"; mkdir -p "$dir"; "$gen" T1 "$dir"; touch "$dir/.done"; }
    L=$dir/L R=$dir/R
    find "$L" >/dev/null
    prep="bash -c 'rm -rf $R && mkdir $R && $forget && sync'"
    v=$(measure T1full-velmora "$prep" "$cli sync --left $L --right $R")
    cp=$(measure T1full-cp "$prep" "cp -a $L/. $R/")
    rs=$(measure T1full-rsync "$prep" "rsync -a $L/ $R/")
    printf '%-7s %-22s %9.2f\n' T1full velmora "$v"
    report T1full "cp -a" "$cp" "$v" 1.0
    report T1full "rsync -a" "$rs" "$v"
    rm -rf "$R"
    ;;
  T1inc)
    dir=$data/T1inc
    if ! ready "$dir"; then
      rm -rf "$dir"
      mkdir -p "$dir/P" "$dir/W" "$dir/unison"
      "$gen" T1 "$dir/P"
      cp -a "$dir/P/L" "$dir/P/R"
      rsync -a --delete "$dir/P/L/" "$dir/W/L/"
      rsync -a --delete "$dir/P/R/" "$dir/W/R/"
      # Unison's archive of the identical sides, built before the changes.
      UNISON=$dir/unison unison "$dir/W/L" "$dir/W/R" -batch -times -silent >/dev/null 2>&1 || true
      "$gen" change "$dir/P/L" "$dir/P/R"
      touch "$dir/.done"
    fi
    L=$dir/W/L R=$dir/W/R
    # (bench/compare_record.sh times such a run against a record that is true for the trees.)
    prep="bash -c 'rsync -a --delete $dir/P/L/ $L/ && rsync -a --delete $dir/P/R/ $R/ && rm -rf $tmp/unison && cp -a $dir/unison $tmp/unison && $forget && sync'"
    vb=$(measure T1inc-velmora-backup "$prep" "$cli sync --left $L --right $R --backup")
    rs=$(measure T1inc-rsync "$prep" "rsync -a $L/ $R/")
    v2=$(measure T1inc-velmora-twoway "$prep" "$cli sync --left $L --right $R")
    un=$(UNISON=$tmp/unison measure T1inc-unison "$prep" "unison $L $R -batch -times -silent")
    printf '%-7s %-22s %9.2f\n' T1inc "velmora --backup" "$vb"
    report T1inc "rsync -a" "$rs" "$vb" 1.0
    printf '%-7s %-22s %9.2f\n' T1inc "velmora two-way" "$v2"
    report T1inc "unison -batch" "$un" "$v2"
    ;;
  T3)
    dir=$data/T3
    ready "$dir" || { rm -rf "$dir"; mkdir -p "$dir"; "$gen" T3 "$dir" 4; touch "$dir/.done"; }
    L=$dir/L R=$dir/R
    cat "$L"/* >/dev/null
    prep="bash -c 'rm -rf $R && mkdir $R && $forget && sync'"
    v=$(measure T3-velmora "$prep" "$cli sync --left $L --right $R")
    cp=$(measure T3-cp "$prep" "cp -a $L/. $R/")
    printf '%-7s %-22s %9.2f\n' T3 velmora "$v"
    report T3 "cp -a" "$cp" "$v" 1.1
    rm -rf "$R"
    ;;
  *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
