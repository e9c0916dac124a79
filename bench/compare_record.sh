#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times an analysis and a synchronisation with the pair's record of the last run against the same
# without a record, on the same build (velmora-bench-run), runs interleaved so that a busy machine
# weighs on both alike; prints the mean and median wall and the mean CPU (user + sys) seconds
# and the ratios:
#   analyze   T1 of compare.sh (2 x ~200,000 files, ~1% differing), warm cache, the record
#             started by one run beforehand (target: with / without <= 1.3)
#   sync1     T1 of compare_copy.sh on both sides, in step, then 1% of the left files rewritten
#             and 0.5% new on each side; two-way (target <= 1.2). Before each run the trees go
#             back to the state in step, an analysis with the record makes the record true for
#             them, and the changes are made again; none of this is timed.
#   bench/compare_record.sh [--build DIR] [--data DIR] [--runs N] [--cases "analyze sync1"]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench-record
runs=5
cases="analyze sync1"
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
cmake --build "$build" -j4 --target velmora-bench-run gen_tree gen_copy_tree >/dev/null
run=$(realpath "$build/bench/velmora-bench-run")
gen_tree=$(realpath "$build/bench/gen_tree")
gen_copy=$(realpath "$build/bench/gen_copy_tree")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
records=$tmp/records
mkdir -p "$records"

# timed LABEL COMMAND...: appends "wall user sys" of one run to $tmp/LABEL.
timed() {
  local label=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$tmp/one" "$@" >/dev/null 2>>"$tmp/stderr"
  cat "$tmp/one" >>"$tmp/$label"
}

# summary CASE TARGET: the mean and median wall time and the mean CPU time of both labels, and
# the ratios with / without (the median stands against another helper's burst on the machine).
summary() {
  local line=()
  for m in without with; do
    line+=("$(sort -n "$tmp/$1-$m" | awk '{ w[NR] = $1; s += $1; c += $2 + $3 }
      END { printf "%.3f %.3f %.3f", s / NR, (w[int((NR + 1) / 2)] + w[int(NR / 2) + 1]) / 2, c / NR }')")
  done
  awk -v c="$1" -v target="$2" -v a="${line[0]}" -v b="${line[1]}" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      printf "%-8s %-10s %8.3f %8.3f %8.3f\n", c, "without", x[1], x[2], x[3]
      printf "%-8s %-10s %8.3f %8.3f %8.3f\n", c, "with", y[1], y[2], y[3]
      printf "%-8s %-10s %8.2f %8.2f %8.2f   (target <= %s)\n", c, "ratio", y[1] / x[1], y[2] / x[2],
        y[3] / x[3], target
    }'
}

printf '%-8s %-10s %8s %8s %8s\n' case record "wall s" "median" "cpu s"
for c in $cases; do
  case $c in
  analyze)
    dir=$data/T1
    [ -f "$dir/.done" ] || { rm -rf "$dir"; mkdir -p "$dir"; "$gen_tree" T1 "$dir"; touch "$dir/.done"; }
    L=$dir/L R=$dir/R
    "$run" analyze "$L" "$R" >/dev/null                            # a warm cache
    "$run" analyze "$L" "$R" --run-files "$records" >/dev/null 2>&1 # starts the record
    for _ in $(seq "$runs"); do
      timed analyze-without "$run" analyze "$L" "$R"
      timed analyze-with "$run" analyze "$L" "$R" --run-files "$records"
    done
    summary analyze 1.3
    ;;
  sync1)
    dir=$data/T1sync
    if [ ! -f "$dir/.done" ]; then
      rm -rf "$dir"
      mkdir -p "$dir/B" "$dir/W"
      "$gen_copy" T1 "$dir/B"
      cp -a "$dir/B/L" "$dir/B/R"
      touch "$dir/.done"
    fi
    L=$dir/W/L R=$dir/W/R
    prepare() { # $1: with or without
      rsync -a --delete "$dir/B/L/" "$L/"
      rsync -a --delete "$dir/B/R/" "$R/"
      [ "$1" = without ] || "$run" analyze "$L" "$R" --run-files "$records" >/dev/null 2>&1
      "$gen_copy" change "$L" "$R"
      sync
    }
    for _ in $(seq "$runs"); do
      prepare without
      timed sync1-without "$run" sync "$L" "$R"
      prepare with
      timed sync1-with "$run" sync "$L" "$R" --run-files "$records"
    done
    summary sync1 1.2
    ;;
  *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
