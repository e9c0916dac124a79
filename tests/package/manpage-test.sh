#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the built manual pages: man reads them without a warning, and every option and command
# that velmora-cli (and velmora) name in their --help appears in their page.
# Usage: tests/package/manpage-test.sh <folder of velmora.1.gz, velmora-cli.1.gz> <velmora-cli> [<velmora>]
set -euo pipefail
pages=${1:?folder of the pages}
cli=${2:?velmora-cli}
velmora=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "manual page test: $*" >&2; failures=$((failures + 1)); }

# render PAGE: the page as man shows it, on a wide terminal so that no option is hyphenated.
render() {
    local page=$1
    [ -f "$pages/$page.1.gz" ] || { fail "no $page.1.gz in $pages"; return 1; }
    LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$pages/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.warnings" ||
        fail "man could not show $page.1"
    [ ! -s "$work/$page.warnings" ] || fail "man warns on $page.1: $(cat "$work/$page.warnings")"
}

# check_help PAGE HELP-TEXT-FILE: every option and command the help names is in the page.
check_help() {
    local page=$1 help=$2 word
    grep -oE '(^|[ ,[])--?[A-Za-z][A-Za-z-]*' "$help" | sed 's/^[ ,[]//' | sort -u >"$work/options"
    while IFS= read -r word; do
        grep -qE -- "(^|[^A-Za-z-])${word}([^A-Za-z-]|$)" "$work/$page.txt" ||
            fail "$page.1 lacks $word (from: $(head -1 "$help"))"
    done <"$work/options"
}

render velmora-cli
"$cli" --help >"$work/help" || fail "velmora-cli --help failed"
check_help velmora-cli "$work/help"
# The commands as --help lists them (CLI11: "Subcommands:" then one "  name  text" line each).
commands=$(sed -n '/^[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:/,/^$/p' "$work/help" | awk 'NF > 1 && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "no commands found in velmora-cli --help"
for command in $commands; do
    grep -qE "^ +${command}$" "$work/velmora-cli.txt" || fail "velmora-cli.1 has no section for $command"
    "$cli" "$command" --help >"$work/help-$command" || fail "velmora-cli $command --help failed"
    check_help velmora-cli "$work/help-$command"
    for sub in $(sed -n '/^[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:/,/^$/p' "$work/help-$command" | awk 'NF > 1 && /^  [a-z]/ {print $1}'); do
        grep -qF "$command $sub" "$work/velmora-cli.txt" || fail "velmora-cli.1 lacks $command $sub"
        "$cli" "$command" "$sub" --help >"$work/help-$command-$sub" || fail "velmora-cli $command $sub --help failed"
        check_help velmora-cli "$work/help-$command-$sub"
    done
done
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" "$work/velmora-cli.txt" || fail "velmora-cli.1 has no $section"
done

render velmora
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "SEE ALSO"; do
    grep -qx "$section" "$work/velmora.txt" || fail "velmora.1 has no $section"
done
grep -q 'velmora-installed-copy' "$work/velmora.txt" || fail "velmora.1 does not name the installed-copy marker"
if [ -n "$velmora" ]; then
    "$velmora" --help >"$work/velmora-help" || fail "velmora --help failed"
    check_help velmora "$work/velmora-help"
fi

[ "$failures" -eq 0 ] || exit 1
echo "manual page test passed"
