#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the bash completion of velmora-cli: commands, options, option values, and the job and
# schedule names it reads from velmora-cli itself (the real program over a temporary job list,
# and a stand-in program for names a list can hold and for the crontab, which is never read).
# Usage: tests/package/completion-test.sh <completion file> <velmora-cli>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
completion=${1:?completion file}
cli=${2:?velmora-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=/dev/null
source "$completion"

failures=0
# complete_line PROGRAM WORDS...: the offers for the last word, one per line, sorted.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velmora_cli "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
# expect "WANTED OFFERS (space-separated, sorted)" PROGRAM WORDS...
expect() {
    local wanted=$1
    shift
    local got
    got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ *$//')
    if [ "$got" != "$wanted" ]; then
        echo "completion of '${*:2}': got [$got], wanted [$wanted]" >&2
        failures=$((failures + 1))
    fi
}

cp "$here/one-job.qf" "$work/tasklist.qf"
mkdir -p "$work/dirs/alpha" "$work/dirs/beta"
touch "$work/dirs/afile"

# Commands and options.
expect "analyze list schedule sync" "$cli" ""
expect "--help --tasklist --version" "$cli" -
expect "--format --help" "$cli" list -
expect "json text" "$cli" list --format ""
expect "--all --backup --conflicts --format --help --left --propagate-deletions --right --save-plan" "$cli" analyze --
expect "--allow-mass-delete --backup --conflicts --help --keep-previous --left --plan --propagate-deletions --right" "$cli" sync --
expect "keep-both" "$cli" sync --conflicts k
expect "--plan" "$cli" sync --pl
expect "add list remove" "$cli" schedule ""
expect "daily monthly weekly" "$cli" schedule add ""
expect "--at --day --days --every --help" "$cli" schedule add weekly -
expect "mon" "$cli" schedule add weekly --days m
expect "" "$cli" schedule add daily --at ""
# Folders only for --left and --right; any file for the plan.
expect "$work/dirs/alpha" "$cli" analyze --left "$work/dirs/al"
expect "$work/dirs/afile $work/dirs/alpha" "$cli" sync --plan "$work/dirs/a"

# Job names from the real program's list of the named job list, quoted for the shell.
expect 'Holiday\ photos' "$cli" --tasklist "$work/tasklist.qf" analyze H
expect 'Holiday\ photos' "$cli" --tasklist "$work/tasklist.qf" sync ""
expect "" "$cli" --tasklist "$work/tasklist.qf" sync X

# A stand-in program: names with a tab shown escaped are left out, a doubled backslash is one;
# schedule names come from `schedule list`.
stub="$work/velmora-cli"
cat >"$stub" <<'STUB'
#!/bin/sh
case "$*" in
  list) printf '0\tPhotos\t0\t/a\t/b\n1\tC:\\\\Backup\t2\t/c\t/d\n2\tTab\\there\t0\t/e\t/f\n3\tP&Q (old)\t1\t/g\t/h\n' ;;
  "schedule list") printf '12-16-2026_143005\tDaily\t14:30\tevery day\n12-17-2026_090000\tWeekly\t09:00\tMon\n' ;;
esac
STUB
chmod +x "$stub"
expect 'C:\\Backup P\&Q\ \(old\) Photos' "$stub" analyze ""
expect "12-16-2026_143005 12-17-2026_090000" "$stub" schedule remove ""
expect "12-17-2026_090000" "$stub" schedule remove 12-17

[ "$failures" -eq 0 ] || { echo "completion test: $failures failed" >&2; exit 1; }
echo "completion test passed"
