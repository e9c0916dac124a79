#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `velmora-cli list` on a large job list (31,000 jobs, about 50 MB) and on a root element
# with 40,000 attributes (refused), and prints peak memory.
#   bench/tasklist_read.sh [--build DIR] [--data DIR] [--runs N]
# Compare two builds by running the script for each, interleaved, on the same --data.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
data=/tmp/velmora-bench-tasklist
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -x "$build/bin/velmora-cli" ] || [ ! -x "$build/bench/gen_tasklist" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_QT=OFF >/dev/null
  cmake --build "$build" -j4 --target velmora-cli gen_tasklist >/dev/null
fi
cli=$(realpath "$build/bin/velmora-cli")

mkdir -p "$data"
[ -f "$data/tasklist.qf" ] || "$build/bench/gen_tasklist" "$data" 31000
if [ ! -f "$data/flood.qf" ]; then
  { printf '<TaskList'; for i in $(seq 0 39999); do printf ' a%d="v"' "$i"; done; printf '/>'; } >"$data/flood.qf"
fi
echo "job list: $(stat -c %s "$data/tasklist.qf") bytes"

hyperfine -N -w 1 -r "$runs" -i "$cli --tasklist $data/tasklist.qf list" "$cli --tasklist $data/flood.qf list"
for file in tasklist.qf flood.qf; do
  /usr/bin/time -f "$file: peak %M KiB" "$cli" --tasklist "$data/$file" list >/dev/null 2>"$data/time.err" || true
  tail -1 "$data/time.err"
done
