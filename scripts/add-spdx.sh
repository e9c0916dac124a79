#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the SPDX licence line at the top of every source file that lacks it: line 1 of a C++ file,
# after the shebang of a script, line 1 of a CMake file. Safe to run again: files that have it
# are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/spdx-files.sh
source scripts/spdx-files.sh

while IFS= read -r file; do
  spdx_has_line "$file" && continue
  case "$file" in
    *.cpp | *.h | *.h.in) line="// $SPDX_LINE" ;;
    *) line="# $SPDX_LINE" ;;
  esac
  tmp=$(mktemp "$file.XXXXXX")
  first=$(head -n 1 "$file")
  if [[ $first == '#!'* ]]; then
    { head -n 1 "$file"; printf '%s\n' "$line"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  echo "added: $file"
done < <(spdx_files)
