#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a built tree, checks it as a distribution would (lintian, the
# desktop entry, the AppStream description), checks its files, unpacks it into a temporary root
# (never the real system), runs the unpacked programs there against a job list in a temporary
# XDG_CONFIG_HOME, and checks that every Qt plugin Velmora loads at start comes from a package it
# depends on.
# Usage: tests/package/test-package.sh <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

echo "-- building the package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$work/out/velmora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

echo "-- its control fields"
for field in Package Version Maintainer Depends Description; do
  value=$(dpkg-deb -f "$deb" "$field")
  [ -n "$value" ] || fail "control field $field is empty"
done
[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
# dpkg-shlibdeps found the libraries the programs link.
for lib in libqt6widgets6 libxml2 libc6; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "Depends lacks $lib: $(dpkg-deb -f "$deb" Depends)"
done
# Scheduled starts need a cron daemon; the package recommends one and runs no script of its own
# (so removing it leaves the user's crontab alone).
[ "$(dpkg-deb -f "$deb" Recommends)" = "cron | cron-daemon" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
dpkg-deb -e "$deb" "$work/control"
! ls "$work/control" | grep -qE '^(preinst|postinst|prerm|postrm)$' || fail "maintainer scripts: $(ls "$work/control")"

echo "-- lintian"
# Informational tags kept, each for its reason; any error or warning fails.
kept_info=(
  # The Quick Start guide lives in /usr/share/velmora/, not /usr/share/doc/velmora/: the Help
  # menu opens it, and a system may leave /usr/share/doc out of its installs (dpkg path-exclude).
  package-contains-documentation-outside-usr-share-doc
)
status=0
lintian -i -I --pedantic --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
# 1: it found errors (listed below); more: lintian itself failed.
[ "$status" -le 1 ] || { cat "$work/lintian" >&2; fail "lintian failed with status $status"; }
if grep -E '^[EW]: ' "$work/lintian"; then
  fail "lintian reports errors or warnings (above)"
fi
while IFS= read -r line; do
  tag=$(awk '{print $3}' <<<"$line")
  printf '%s\n' "${kept_info[@]}" | grep -qxF "$tag" || fail "lintian reports a tag that is not kept: $line"
done < <(grep -E '^[IPX]: ' "$work/lintian" || true)

echo "-- its files"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
expected=(
  /usr/bin/velmora /usr/bin/velmora-cli
  /usr/lib/velmora/Velmora /usr/lib/velmora/velmora-installed-copy
  /usr/share/applications/velmora.desktop
  /usr/share/metainfo/example.velmora.Velmora.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/velmora.svg
  /usr/share/man/man1/velmora.1.gz /usr/share/man/man1/velmora-cli.1.gz
  /usr/share/doc/velmora/copyright /usr/share/doc/velmora/changelog.gz
  /usr/share/bash-completion/completions/velmora-cli
  /usr/share/velmora/QuickStart.html
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/velmora.png")
done
# The guide, when the source tree has one.
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
if [ -d "$src/resources/help" ]; then
  for page in "$src"/resources/help/*; do expected+=("/usr/share/velmora/$(basename "$page")"); done
fi
for f in "${expected[@]}"; do
  grep -qxF "$f" "$work/files" || fail "the package lacks $f"
done
# Nothing outside /usr, and no doc tree that a system may leave out.
! grep -v '^/usr/' "$work/files" | grep -q . || fail "files outside /usr: $(grep -v '^/usr/' "$work/files")"
! grep -q '^/usr/share/doc/velmora/.*\.html$' "$work/files" || fail "the guide is under share/doc"
# An installed copy is updated by the system's packages: Update is not shipped.
! grep -q '/Update$' "$work/files" || fail "the package ships Update: $(grep '/Update$' "$work/files")"

echo "-- unpacking into a temporary root"
root="$work/root"
dpkg -x "$deb" "$root"
[ "$(readlink "$root/usr/bin/velmora")" = ../lib/velmora/Velmora ] || fail "bin/velmora does not lead to Velmora"
[ -x "$root/usr/lib/velmora/Velmora" ] || fail "Velmora is not executable"

echo "-- desktop entry and AppStream description"
desktop-file-validate "$root/usr/share/applications/velmora.desktop"
grep -qx 'GenericName=Folder Synchronization' "$root/usr/share/applications/velmora.desktop" || fail "GenericName"
grep -qx 'Categories=Utility;FileTools;' "$root/usr/share/applications/velmora.desktop" || fail "Categories"
appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml" ||
  fail "the AppStream description names no project licence"
grep -q "<release version=\"${version%%~*}\"" "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml" ||
  fail "the AppStream release is not $version"
# No stand-in address: a home page or screenshot is named only when the build is told one.
! grep -q '\.example' "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml" ||
  fail "the AppStream description names a stand-in address"
! dpkg-deb -f "$deb" Homepage | grep -q '\.example' || fail "the package names a stand-in home page"

echo "-- licence, changelog, manual pages, completion"
grep -q '^License: GPL-3+$' "$root/usr/share/doc/velmora/copyright" || fail "the copyright file names no GPL-3+"
zcat "$root/usr/share/doc/velmora/changelog.gz" | dpkg-parsechangelog -l - -S Version >"$work/changelog-version"
[ "$(cat "$work/changelog-version")" = "${version%%~*}" ] ||
  fail "the changelog's latest version is $(cat "$work/changelog-version"), the package's ${version%%~*}"
bash "$here/manpage-test.sh" "$root/usr/share/man/man1" "$root/usr/bin/velmora-cli" "$root/usr/lib/velmora/Velmora"
bash "$here/completion-test.sh" "$root/usr/share/bash-completion/completions/velmora-cli" "$root/usr/bin/velmora-cli"

echo "-- hardening"
# readelf's output goes to files first: grep -q ending early would fail the pipe (pipefail).
for program in "$root/usr/bin/velmora-cli" "$root/usr/lib/velmora/Velmora"; do
  readelf -hdlSW "$program" >"$work/elf"
  readelf -sW --dyn-syms "$program" >"$work/symbols"
  grep -q 'Type: *DYN' "$work/elf" || fail "$program is not position-independent"
  grep -q 'BIND_NOW' "$work/elf" || fail "$program is not linked with -z now"
  grep -q 'GNU_RELRO' "$work/elf" || fail "$program has no RELRO segment"
  grep -q '__stack_chk_fail' "$work/symbols" || fail "$program has no stack protector"
  grep -q '_chk@' "$work/symbols" || fail "$program calls no fortified function"
  ! grep -qF ' .comment ' "$work/elf" || fail "$program keeps a .comment section"
done

echo "-- the unpacked velmora-cli"
cli="$root/usr/bin/velmora-cli"
"$cli" --help >"$work/help"
grep -q 'list' "$work/help" || fail "velmora-cli --help names no list command"
mkdir -p "$work/home" "$work/config/Velmora"
cp "$here/one-job.qf" "$work/config/Velmora/tasklist.qf"
# A job list beside the unpacked programs must not be the one read: the installed copy's list is
# the settings' one.
cp "$here/one-job.qf" "$root/usr/lib/velmora/tasklist.qf"
sed -i 's/Holiday photos/Beside the programs/' "$root/usr/lib/velmora/tasklist.qf"
out=$(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$cli" list)
expected_line=$'0\tHoliday photos\t2\t/home/u/Pictures\t/media/backup/Pictures'
[ "$out" = "$expected_line" ] || fail "velmora-cli list printed: $out"
# Without XDG_CONFIG_HOME the list is read from ~/.config/Velmora/.
mkdir -p "$work/home/.config/Velmora"
sed 's/Holiday photos/From home/' "$here/one-job.qf" >"$work/home/.config/Velmora/tasklist.qf"
out=$(env -i PATH=/usr/bin:/bin HOME="$work/home" "$cli" list)
[ "$(cut -f2 <<<"$out")" = "From home" ] || fail "velmora-cli list without XDG_CONFIG_HOME printed: $out"

echo "-- the unpacked velmora"
out=$(env -i PATH=/usr/bin:/bin HOME="$work/home" "$root/usr/bin/velmora" --version)
[ "$out" = "Velmora ${version%%~*}" ] || fail "velmora --version printed: $out"

echo "-- the Qt plugins loaded at start come from packages in Depends"
# Velmora starts on an X server of its own (Xvfb) as on a desktop; once its settings are written
# the window is up, and the plugins mapped into it are the ones it loaded.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | sort -u)
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
# The shell writes its process number and becomes velmora, so that number is velmora's.
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' \
  sh -c 'echo $$ >"$1"; exec "$2"' sh "$work/velmora.pid" "$root/usr/bin/velmora" >"$work/velmora.out" 2>&1 &
runner=$!
pid=""
for _ in $(seq 1 600); do
  [ -s "$work/velmora.pid" ] && pid=$(cat "$work/velmora.pid")
  [ -n "$pid" ] && [ -f "$work/config/Velmora/Velmora.conf" ] && break
  sleep 0.1
done
[ -n "$pid" ] && [ -f "$work/config/Velmora/Velmora.conf" ] ||
  { kill "$runner" 2>/dev/null; fail "the unpacked velmora did not start: $(cat "$work/velmora.out")"; }
# The main window's pictures are JPEG: once that reader is mapped, the window has been drawn.
for _ in $(seq 1 300); do
  grep -q '/imageformats/libqjpeg\.so' "/proc/$pid/maps" 2>/dev/null && break
  sleep 0.1
done
grep -o '/[^ ]*/qt6/plugins/[^ ]*\.so' "/proc/$pid/maps" | sort -u >"$work/plugins" || true
kill "$pid" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
for needed in platforms/libqxcb imageformats/libqjpeg; do
  grep -q "/$needed\.so\$" "$work/plugins" || fail "velmora loaded no $needed: $(cat "$work/plugins")"
done
while IFS= read -r plugin; do
  owner=$(dpkg -S "$plugin" | cut -d: -f1)
  grep -qxF "$owner" <<<"$depends" || fail "$plugin comes from $owner, which is not in Depends: $(tr "\n" " " <<<"$depends")"
  echo "   $(basename "$plugin") from $owner"
done <"$work/plugins"

echo "package test passed: $(basename "$deb")"
