#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks its files, validates the desktop entry and
# the AppStream description, unpacks it into a temporary root (never the real system) and runs the
# unpacked velmora-cli there against a job list in a temporary XDG_CONFIG_HOME.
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

echo "-- its files"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
expected=(
  /usr/bin/velmora /usr/bin/velmora-cli
  /usr/lib/velmora/Velmora /usr/lib/velmora/Update /usr/lib/velmora/velmora-installed-copy
  /usr/share/applications/velmora.desktop
  /usr/share/metainfo/example.velmora.Velmora.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/velmora.svg
  /usr/share/man/man1/velmora-cli.1.gz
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

echo "-- unpacking into a temporary root"
root="$work/root"
dpkg -x "$deb" "$root"
[ "$(readlink "$root/usr/bin/velmora")" = ../lib/velmora/Velmora ] || fail "bin/velmora does not lead to Velmora"
[ -x "$root/usr/lib/velmora/Velmora" ] || fail "Velmora is not executable"

echo "-- desktop entry and AppStream description"
desktop-file-validate "$root/usr/share/applications/velmora.desktop"
grep -qx 'GenericName=Folder Synchronization' "$root/usr/share/applications/velmora.desktop" || fail "GenericName"
grep -qx 'Categories=Utility;FileTools;' "$root/usr/share/applications/velmora.desktop" || fail "Categories"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml"
grep -q "<release version=\"${version%%~*}\"" "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml" ||
  fail "the AppStream release is not $version"
# No stand-in address: a home page or screenshot is named only when the build is told one.
! grep -q '\.example' "$root/usr/share/metainfo/example.velmora.Velmora.metainfo.xml" ||
  fail "the AppStream description names a stand-in address"
! dpkg-deb -f "$deb" Homepage | grep -q '\.example' || fail "the package names a stand-in home page"
zcat "$root/usr/share/man/man1/velmora-cli.1.gz" | grep -q '^\.TH VELMORA-CLI' || fail "the manual page has no title"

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

# The unpacked Update belongs to an installed copy: it must refuse to replace the package's files.
# Only a test-seam build answers its message box from the environment; a release build would wait.
if [[ "$version" == *~testseams ]]; then
  echo "-- the unpacked Update refuses to replace packaged files"
  sha256sum "$root"/usr/lib/velmora/* >"$work/before"
  status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    VELMORA_TEST_ANSWERS=Ok timeout 60 "$root/usr/lib/velmora/Update" >"$work/update.out" 2>&1 || status=$?
  [ "$status" = 3 ] || fail "Update in an installed copy ended with $status: $(cat "$work/update.out")"
  grep -q "installed with the system's packages" "$work/update.out" || fail "Update said: $(cat "$work/update.out")"
  sha256sum "$root"/usr/lib/velmora/* | cmp -s - "$work/before" || fail "Update changed or added files beside the programs"
fi

echo "package test passed: $(basename "$deb")"
