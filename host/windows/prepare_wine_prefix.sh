#!/bin/sh
# Makes this build's Wine prefix (WINEPREFIX) once and keeps it for later runs (run through wine_env.sh). A prefix
# is used only once it is whole: `wineboot -i` returns while Wine still sets up its devices, so the prefix is made
# aside (WINEPREFIX.new), its server waited for until that set-up has ended and the registry is on disk, marked
# last and put in place with one rename. A prefix without the mark (a set-up cut short, or one Wine made by itself
# when a test ran without this step) is made again, as is what a cut-short set-up left aside. A lock keeps two
# set-ups at once (a run by hand beside scripts/test) from making the same prefix.
#   $1  the wineserver program (default: wineserver)
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}" "${TMPDIR:?run this through wine_env.sh}"
wineserver=${1:-wineserver}
prefix=$WINEPREFIX
aside=$prefix.new
mark=velmora-prefix-whole

mkdir -p "$(dirname "$prefix")"
# Wine's programs never get the lock's descriptor (9>&-): a server left running would hold the lock after us.
exec 9>"$prefix.lock"
flock 9

[ -f "$prefix/$mark" ] && exit 0

# Ends the server a prefix left running, if any, and removes the prefix with the server's folder.
discard() {
  [ -e "$1" ] || return 0
  WINEPREFIX=$1 "$wineserver" -k 9>&- 2>/dev/null || true
  WINEPREFIX=$1 "$wineserver" -w 9>&- 2>/dev/null || true
  name=$(cat "$1/wineserver" 2>/dev/null || true)
  case "$name" in
    wine-*) [ "${name#*/}" = "$name" ] && rm -rf "${TMPDIR:?}/$name" ;;
  esac
  rm -rf "$1"
}

discard "$aside"
discard "$prefix"
mkdir "$aside"
WINEPREFIX=$aside wineboot -i 9>&-
WINEPREFIX=$aside "$wineserver" -w 9>&-
if [ ! -f "$aside/system.reg" ]; then
  echo "Wine made no registry in $aside" >&2
  exit 1
fi
: >"$aside/$mark"
mv -T "$aside" "$prefix"
