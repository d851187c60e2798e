#!/bin/sh
# Ends the Wine processes left of the folders a prefix's set-up made aside (PREFIX.new.*), found by the WINEPREFIX
# their environment names. A set-up cut short leaves them, and once their server died they sleep for ever where
# no server reaches them. Only the set-up holding the prefix's lock makes such folders, so none is in use.
# With TMPDIR, only processes started with it as well (one test run's own), and the prefix's own ones among them:
# without it, a set-up waiting for the prefix carries the prefix's name too.
#   $1 the prefix  $2 the TMPDIR they were started with (optional)
set -u
prefix=$1
tmpdir=${2:-}

# Whether process $1 is one to end: its environment read whole, as Wine passes it on unchanged.
ours() {
  env=$(tr '\0' '\n' 2>/dev/null <"/proc/$1/environ") || return 1
  named=$(printf '%s\n' "$env" | sed -n 's/^WINEPREFIX=//p')
  case "$named" in
    "$prefix".new.*) ;;
    "$prefix") [ -n "$tmpdir" ] || return 1 ;;
    *) return 1 ;;
  esac
  [ -z "$tmpdir" ] || printf '%s\n' "$env" | grep -qxF "TMPDIR=$tmpdir"
}

# A process may start another while the first round ends them; a killed one's environment reads empty.
round=0
while [ "$round" -lt 50 ]; do
  ended=0
  for file in $(grep -lzF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" != $$ ] && ours "$pid" && kill -KILL "$pid" 2>/dev/null && ended=1
  done
  [ "$ended" = 0 ] && exit 0
  sleep 0.1
  round=$((round + 1))
done
echo "Wine processes of $prefix could not all be ended" >&2
exit 1
