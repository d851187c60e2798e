#!/bin/sh
# Creates this build's Wine prefix (WINEPREFIX) on first use; later runs reuse it as it is.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i
fi
