#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws every picture of the program into resources/ and writes resources/velmora.qrc.
# The still pictures come from the QPainter program; ImageMagick joins the frames of the
# busy animation into "Loding.gif" (Qt writes no GIF).
# Usage: tools/pictures/draw-pictures.sh <path of velmora_draw_pictures>
set -euo pipefail
cd "$(dirname "$0")/../.."
drawer=${1:?path of velmora_draw_pictures}
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
QT_QPA_PLATFORM=offscreen "$drawer" resources "$frames"
mkdir -p resources/gif
convert -delay 8 -loop 0 "$frames"/loding1x_*.png -layers Optimize resources/gif/Loding.gif
convert -delay 8 -loop 0 "$frames"/loding2x_*.png -layers Optimize resources/gif/Loding@2x.gif
