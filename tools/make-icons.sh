#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every picture of the program from its one drawing,
# ui/resources/aboutPicture.svg: the About page picture (130 x 130), the 256 x 256
# icon and the Windows icon file that holds that PNG as its only image.
# Needs rsvg-convert (Debian package librsvg2-bin); the outputs are committed,
# so building never needs it. Run from anywhere: tools/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."

svg=ui/resources/aboutPicture.svg
png=app/resources/corvinel.png
ico=app/resources/corvinel.ico

rsvg-convert -w 130 -h 130 "$svg" -o ui/resources/aboutPicture.png
rsvg-convert -w 256 -h 256 "$svg" -o "$png"

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
size=$(stat -c %s "$png")
{
  # ICONDIR: reserved, type 1 (icon), one image.
  printf '\x00\x00\x01\x00\x01\x00'
  # ICONDIRENTRY: width and height 0 mean 256, no palette, 1 plane, 32 bits,
  # then the image's size and its offset (6 + 16 = 22).
  printf '\x00\x00\x00\x00\x01\x00\x20\x00'
  le32 "$size"
  le32 22
  cat "$png"
} > "$ico"
