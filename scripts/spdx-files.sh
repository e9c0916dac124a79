# SPDX-License-Identifier: GPL-3.0-or-later
# The source files that carry the SPDX licence line, and the test for it; sourced by
# add-spdx.sh and check-format.sh.
# shellcheck shell=bash
SPDX_LINE="SPDX-License-Identifier: GPL-3.0-or-later"

# Tracked and new (not ignored) C++, CMake and shell sources, one per line.
spdx_files() {
  git ls-files --cached --others --exclude-standard -- \
    '*.cpp' '*.h' '*.h.in' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' \
    'packaging/completion/*' | while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done | sort -u
}

# True when the file's first line (or, after a shebang, its second) is the SPDX line.
spdx_has_line() {
  local first
  first=$(head -n 1 "$1")
  [[ $first == '#!'* ]] && first=$(sed -n 2p "$1")
  [[ $first == "// $SPDX_LINE" || $first == "# $SPDX_LINE" ]]
}
