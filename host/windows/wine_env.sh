#!/bin/sh
# Runs a step of the Wine tests with Wine's server folder inside the run's own folder. Wine makes that folder
# (wine-XXXXXX, its name kept in the prefix) under TMPDIR, /tmp by default, and never removes it; only where
# /run/user/<uid> exists does it go there instead. scripts/test names the run's folder in VL_TEST_WORK and
# removes it at the end; a run by hand keeps it beside the prefix, where the last step removes it.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
TMPDIR=${VL_TEST_WORK:-$(dirname "$WINEPREFIX")}/wine-server
export TMPDIR
mkdir -p "$TMPDIR"
exec "$@"
