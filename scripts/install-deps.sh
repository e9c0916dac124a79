#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package that building, running and testing Velmora needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-image-formats-plugins
  libgl-dev libxkbcommon-dev
  libxml2-dev libsqlite3-dev libsodium-dev libcli11-dev nlohmann-json3-dev libssh-dev
  qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssh-server openssh-client
  rsync hyperfine unison time imagemagick xvfb xauth xdotool openbox fonts-dejavu-core tzdata dbus-daemon
  dpkg-dev file help2man desktop-file-utils appstream lintian scdoc man-db bash-completion
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=120 update -q
$sudo apt-get -o DPkg::Lock::Timeout=120 install -y -q --no-install-recommends "${missing[@]}"

# The tests start an sshd of their own on 127.0.0.1; the system's ssh service that Debian starts
# when it installs openssh-server is not needed, so a port is not left open by these scripts.
if printf '%s\n' "${missing[@]}" | grep -qx openssh-server && command -v systemctl >/dev/null 2>&1; then
  $sudo systemctl disable --now ssh.service >/dev/null 2>&1 || true
fi
