#!/bin/sh
# Makes this build's Wine prefix (WINEPREFIX) once and keeps it for later runs (run through wine_env.sh). A prefix
# is used only once it is whole: `wineboot -i` returns while Wine still sets up its devices, so the prefix is made
# aside (WINEPREFIX.new.XXXXXX), its server waited for until that set-up has ended and the registry is on disk,
# marked last and put in place with one rename. A prefix without the mark (a set-up cut short, or one Wine made by
# itself when a test ran without this step) is made again, and what a set-up cut short left aside is removed. A lock
# keeps two set-ups at once (a run by hand beside scripts/test) from making the same prefix.
#   $1  the wineserver program (default: wineserver)
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}" "${TMPDIR:?run this through wine_env.sh}"
wineserver=${1:-wineserver}
prefix=$WINEPREFIX
mark=velmora-prefix-whole

mkdir -p "$(dirname "$prefix")"
# Wine's programs never get the lock's descriptor (9>&-): a server left running would hold the lock after us.
exec 9>"$prefix.lock"
flock 9

[ -f "$prefix/$mark" ] && exit 0

# Ends the server a prefix left running, if any, and removes the prefix with the server's folder. A Wine process
# of a set-up cut short that this server does not reach may still write into it: what is left then goes next time.
discard() {
  WINEPREFIX=$1 "$wineserver" -k 9>&- 2>/dev/null || true
  WINEPREFIX=$1 "$wineserver" -w 9>&- 2>/dev/null || true
  name=$(cat "$1/wineserver" 2>/dev/null || true)
  case "$name" in
    wine-*) [ "${name#*/}" = "$name" ] && rm -rf "${TMPDIR:?}/$name" ;;
  esac
  rm -rf "$1" 2>/dev/null || echo "not all of $1 could be removed yet" >&2
}

if [ -e "$prefix" ]; then
  mv -T "$prefix" "$(mktemp -u "$prefix.new.XXXXXX")"
fi
for left in "$prefix".new.*; do
  [ -e "$left" ] && discard "$left"
done

# A folder of its own, so no Wine process of an earlier set-up writes into it by its path.
aside=$(mktemp -d "$prefix.new.XXXXXX")
WINEPREFIX=$aside wineboot -i 9>&-
WINEPREFIX=$aside "$wineserver" -w 9>&-
if [ ! -f "$aside/system.reg" ]; then
  echo "Wine made no registry in $aside" >&2
  exit 1
fi
: >"$aside/$mark"
mv -T "$aside" "$prefix"
