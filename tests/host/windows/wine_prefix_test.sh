#!/bin/sh
# The Wine prefix's set-up (host/windows/prepare_wine_prefix.sh) on prefixes of a scratch folder beside the build's
# own (run through wine_env.sh): one cut short is made again, a whole one is kept, and after a set-up killed mid-way
# two set-ups at once leave one whole prefix that the host's tests run in.
#   $1 prepare_wine_prefix.sh  $2 wineserver  $3 wine  $4 velmora_host_tests.exe
set -u
: "${WINEPREFIX:?}" "${TMPDIR:?}"
prepare=$1 wineserver=$2 wine=$3 tests=$4
scratch=$(mktemp -d "$(dirname "$WINEPREFIX")/wine-prefix-test.XXXXXX")
prefix=$scratch/wine-prefix
failures=0
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

# Ends what Wine runs for the scratch prefixes and removes them with their servers' folders.
discard() {
  for p in "$prefix" "$prefix".new.*; do
    [ -d "$p" ] || continue
    WINEPREFIX=$p "$wineserver" -k 2>/dev/null
    WINEPREFIX=$p "$wineserver" -w 2>/dev/null
    name=$(cat "$p/wineserver" 2>/dev/null)
    case "$name" in
      wine-*) [ "${name#*/}" = "$name" ] && rm -rf "${TMPDIR:?}/$name" ;;
    esac
    rm -rf "$p"
  done
}
trap 'discard; rm -rf "$scratch"' EXIT

set_up() { WINEPREFIX=$prefix "$prepare" "$wineserver"; }
check_whole() {
  [ -f "$prefix/system.reg" ] && [ -f "$prefix/velmora-prefix-whole" ] || fail "$1: the prefix is not whole"
  for left in "$prefix".new.*; do
    [ ! -e "$left" ] || fail "$1: $(basename "$left") is left"
  done
}

echo "== a prefix cut short"
# Cut short: a registry but the set-up never finished, and a half-made prefix left aside.
mkdir -p "$prefix" "$prefix.new.cutshort/drive_c"
: >"$prefix/system.reg"
: >"$prefix/cut-short"
set_up || fail "cut short: the set-up failed"
check_whole "cut short"
[ ! -e "$prefix/cut-short" ] || fail "cut short: the prefix was kept, not made again"

echo "== a whole prefix"
# Whole: kept as it is.
: >"$prefix/kept"
set_up || fail "whole: the set-up failed"
[ -e "$prefix/kept" ] || fail "whole: the prefix was made again"
discard

echo "== a set-up killed mid-way, then two at once"
# Killed mid-way once Wine is making the prefix, then two set-ups at once.
set_up &
first=$!
i=0
making() { ls -d "$prefix".new.*/dosdevices >/dev/null 2>&1; }
while ! making && kill -0 "$first" 2>/dev/null && [ "$i" -lt 3000 ]; do
  sleep 0.1
  i=$((i + 1))
done
if making; then
  children=$(ps -o pid= --ppid "$first")
  # shellcheck disable=SC2086
  kill -KILL "$first" $children 2>/dev/null
  echo "killed the set-up mid-way"
else
  echo "the set-up ended before it was seen making the prefix aside"
fi
wait "$first" 2>/dev/null
set_up &
second=$!
set_up &
third=$!
wait "$second" || fail "two at once: the first set-up failed"
wait "$third" || fail "two at once: the second set-up failed"
check_whole "after a kill, two at once"

echo "== the host's tests in the prefix made again"
# The host's windows work in it.
out=$(WINEPREFIX=$prefix "$wine" "$tests" --gtest_filter=Win32WindowTest.* 2>&1)
status=$?
echo "$out" | tail -n 3
[ "$status" -eq 0 ] && ! echo "$out" | grep -q '\[  FAILED  \]' || fail "the host's tests failed in the remade prefix"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures != 0))
