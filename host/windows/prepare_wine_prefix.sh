#!/bin/sh
# Makes this build's Wine prefix (WINEPREFIX) once and keeps it for later runs (run through wine_env.sh). A prefix
# is used only once it is whole: `wineboot -i` returns while Wine still sets up its devices, so the prefix is made
# aside (WINEPREFIX.new.XXXXXX), its server waited for until that set-up has ended and the registry is on disk,
# marked last and put in place with one rename. A prefix without the mark (a set-up cut short, or one Wine made by
# itself when a test ran without this step) is made again, and what a set-up cut short left aside is removed. A lock
# keeps two set-ups at once (a run by hand beside scripts/test) from making the same prefix. Every wait is bounded:
# a Wine process whose server died waits for ever, and a set-up waiting on it would hold the lock for ever.
#   $1  the wineserver program (default: wineserver)
#   VL_WINE_SETUP_LIMIT  seconds Wine may take to make the prefix (default: 120, within ctest's limit of the step)
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}" "${TMPDIR:?run this through wine_env.sh}"
wineserver=${1:-wineserver}
prefix=$WINEPREFIX
mark=velmora-prefix-whole
limit=${VL_WINE_SETUP_LIMIT:-120}
end_processes=$(dirname "$0")/end_wine_processes.sh

mkdir -p "$(dirname "$prefix")"
# Wine's programs never get the lock's descriptor (9>&-): a server left running would hold the lock after us.
# The holder makes a prefix within its limit, so waiting longer means it is stuck.
exec 9>"$prefix.lock"
if ! flock -w $((limit + 30)) 9; then
  echo "another set-up of $prefix held its lock too long" >&2
  exit 1
fi

[ -f "$prefix/$mark" ] && exit 0

# Ends the server a prefix left running, if any, and removes the prefix with the server's folder.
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
# What of Wine a set-up cut short left that no server reaches: its server died, or was one of another TMPDIR (an
# earlier run's), or its folder is already gone.
"$end_processes" "$prefix" 9>&- || true
for left in "$prefix".new.*; do
  [ -e "$left" ] && discard "$left"
done

# Runs a step of Wine's and waits for it until the deadline; past it the step is ended and the set-up fails.
deadline=$(($(date +%s) + limit))
bounded() {
  "$@" 9>&- &
  step=$!
  while kill -0 "$step" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "Wine did not make the prefix within ${limit} s: $*" >&2
      kill -KILL "$step" 2>/dev/null || true
      wait "$step" || true
      return 1
    fi
    sleep 0.1
  done
  wait "$step"
}

# A folder of its own, so no Wine process of an earlier set-up writes into it by its path. Should the set-up fail
# or be stopped, what it made goes with what of Wine still runs there (one killed outright leaves it to the next).
aside=$(mktemp -d "$prefix.new.XXXXXX")
trap '"$end_processes" "$prefix" 9>&- || true; discard "$aside"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
bounded env WINEPREFIX="$aside" wineboot -i
bounded env WINEPREFIX="$aside" "$wineserver" -w
if [ ! -f "$aside/system.reg" ]; then
  echo "Wine made no registry in $aside" >&2
  exit 1
fi
: >"$aside/$mark"
mv -T "$aside" "$prefix"
trap - EXIT
