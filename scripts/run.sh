#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the built program (used by `make run`). Corvinel is a window program:
# without a display it cannot show anything, so say so instead of letting Qt
# fail with a platform plugin error.
set -euo pipefail

program="${1:-build/release/app/corvinel}"
if [ ! -x "$program" ]; then
  echo "run.sh: $program is not built; 'make run' builds and starts it." >&2
  exit 1
fi
# A platform chosen explicitly (e.g. QT_QPA_PLATFORM=offscreen or xcb with
# an X server elsewhere) is the user's decision and is respected.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset): Corvinel needs a graphical desktop; start it there, or set QT_QPA_PLATFORM to choose a platform." >&2
  exit 1
fi
exec "$program"
