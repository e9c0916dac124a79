#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ source differs from .clang-format or a source file lacks its SPDX licence line;
# with --fix, rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  bash scripts/add-spdx.sh
  [ ${#files[@]} -eq 0 ] || clang-format -i "${files[@]}"
else
  source scripts/spdx-files.sh
  missing=0
  while IFS= read -r file; do
    spdx_has_line "$file" || { echo "$file: no \"$SPDX_LINE\" line at its top (scripts/add-spdx.sh adds it)" >&2; missing=1; }
  done < <(spdx_files)
  [ ${#files[@]} -eq 0 ] || clang-format --dry-run --Werror "${files[@]}"
  exit $missing
fi
