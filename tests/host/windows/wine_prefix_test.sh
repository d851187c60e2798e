#!/bin/sh
# The Wine prefix's set-up (host/windows/prepare_wine_prefix.sh) on prefixes of a scratch folder beside the build's
# own (run through wine_env.sh): one cut short is made again, a whole one is kept, a set-up killed mid-way or one
# whose server alone died leaves no Wine process behind once the next has run, and two set-ups at once leave one
# whole prefix that the host's tests run in.
#   $1 prepare_wine_prefix.sh  $2 wineserver  $3 wine  $4 velmora_host_tests.exe
set -u
: "${WINEPREFIX:?}" "${TMPDIR:?}"
prepare=$1 wineserver=$2 wine=$3 tests=$4
end_processes=$(dirname "$prepare")/end_wine_processes.sh
scratch=$(mktemp -d "$(dirname "$WINEPREFIX")/wine-prefix-test.XXXXXX")
prefix=$scratch/wine-prefix
failures=0
fail() {
  printf 'FAILED: %s\n' "$1" >&2
  failures=$((failures + 1))
}

# Ends what Wine runs for the scratch prefixes and removes them with their servers' folders.
discard() {
  "$end_processes" "$prefix"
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
trap 'exit 130' INT
trap 'exit 143' TERM

# $@: more of the set-up's environment (NAME=value).
set_up() { env WINEPREFIX="$prefix" "$@" "$prepare" "$wineserver"; }
check_whole() {
  [ -f "$prefix/system.reg" ] && [ -f "$prefix/velmora-prefix-whole" ] || fail "$1: the prefix is not whole"
  for left in "$prefix".new.*; do
    [ ! -e "$left" ] || fail "$1: $(basename "$left") is left"
  done
}

# The processes whose environment names a scratch prefix as theirs ($1: that prefix, or all made aside for it).
wine_of() {
  for env in $(grep -lzF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
    named=$(tr '\0' '\n' 2>/dev/null <"$env" | sed -n 's/^WINEPREFIX=//p')
    # shellcheck disable=SC2254
    case "$named" in
      $1) pid=${env#/proc/} && echo "${pid%/environ}" ;;
    esac
  done
}
check_no_wine() {
  left=$(wine_of "$prefix*" | paste -sd,)
  [ -z "$left" ] || fail "$1: Wine processes of the scratch prefix are left: $(ps -o pid=,args= -p "$left")"
}

# The server of the prefix being made aside, by its environment and its program.
aside_server() {
  for pid in $(wine_of "$prefix.new.*"); do
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
      wineserver*) echo "$pid" ;;
    esac
  done
}
# Runs a set-up in the background ($@ as set_up's) and waits until Wine is making the prefix aside, its server
# started; $set_up is its id.
making() { ls -d "$prefix".new.*/dosdevices >/dev/null 2>&1 && [ -n "$(aside_server)" ]; }
start_set_up() {
  set_up "$@" &
  set_up=$!
  i=0
  while ! making && kill -0 "$set_up" 2>/dev/null && [ "$i" -lt 3000 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  making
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

echo "== a set-up killed mid-way with its server, then another"
# As a test run cut off leaves it: the set-up gone and its Wine processes asleep for want of their server.
if start_set_up; then
  children=$(ps -o pid= --ppid "$set_up")
  # shellcheck disable=SC2046,SC2086
  kill -KILL "$set_up" $children $(aside_server) 2>/dev/null
  echo "killed the set-up and its server mid-way"
else
  echo "the set-up ended before it was seen making the prefix aside"
fi
wait "$set_up" 2>/dev/null
set_up || fail "after a kill: the set-up failed"
check_whole "after a kill"
check_no_wine "after a kill"
discard

echo "== a set-up whose server alone died, then two at once"
# Its Wine processes wait for ever on the dead server; the set-up must not, nor hold the lock meanwhile. The limit
# is short here since the server is dead anyway; the wait below only stops a hang.
if start_set_up VL_WINE_SETUP_LIMIT=20; then
  # shellcheck disable=SC2046
  kill -KILL $(aside_server) 2>/dev/null
  echo "killed the set-up's server mid-way"
else
  echo "the set-up ended before it was seen making the prefix aside"
fi
i=0
while kill -0 "$set_up" 2>/dev/null && [ "$i" -lt 2000 ]; do
  sleep 0.1
  i=$((i + 1))
done
if kill -0 "$set_up" 2>/dev/null; then
  fail "server died: the set-up still waits"
  # shellcheck disable=SC2046
  kill -KILL "$set_up" $(ps -o pid= --ppid "$set_up") 2>/dev/null
fi
wait "$set_up" 2>/dev/null
set_up &
second=$!
set_up &
third=$!
wait "$second" || fail "two at once: the first set-up failed"
wait "$third" || fail "two at once: the second set-up failed"
check_whole "after a dead server, two at once"
check_no_wine "after a dead server, two at once"

echo "== the host's tests in the prefix made again"
# The host's windows work in it.
out=$(WINEPREFIX=$prefix "$wine" "$tests" --gtest_filter=Win32WindowTest.* 2>&1)
status=$?
echo "$out" | tail -n 3
[ "$status" -eq 0 ] && ! echo "$out" | grep -q '\[  FAILED  \]' || fail "the host's tests failed in the remade prefix"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures != 0))
