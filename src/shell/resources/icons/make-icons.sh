#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the PNG icons in the sizes the desktop uses, from the same shapes as winvelm.svg
# (ImageMagick's own drawing, so no SVG renderer is needed).
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#1b2340' -draw 'roundrectangle 16,16 239,239 36,36' \
  -fill '#000000' -draw 'rectangle 36,48 219,175' \
  -fill '#2040a0' -draw 'rectangle 36,48 219,63' \
  -fill '#3060c0' -draw 'rectangle 36,64 219,79' \
  -fill '#6080e0' -draw 'rectangle 36,80 219,95' \
  -fill '#e0a060' -draw 'rectangle 36,96 219,111' \
  -fill '#e07040' -draw 'rectangle 36,112 219,127' \
  -fill '#c04040' -draw 'rectangle 36,128 219,143' \
  -fill '#602060' -draw 'rectangle 36,144 219,159' \
  -fill '#301030' -draw 'rectangle 36,160 219,175' \
  -fill '#ffffff' -draw 'polygon 104,80 104,144 160,112' \
  -fill '#40c060' -draw 'roundrectangle 36,192 75,215 6,6' \
  -fill '#5a6480' -draw 'roundrectangle 88,192 219,215 6,6' \
  PNG32:winvelm-256.png
for size in 16 32 48 64 128; do
  convert winvelm-256.png -resize ${size}x${size} PNG32:winvelm-${size}.png
done
