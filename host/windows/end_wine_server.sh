#!/bin/sh
# The last step of the Wine tests (run through wine_env.sh): waits for the prefix's server to end once its
# last client is gone, ends it with what is left when a Wine process outlived the tests (and fails then), and
# removes the server's folder, so nothing of Wine outlives the run.
set -u
: "${WINEPREFIX:?}" "${TMPDIR:?}"
wineserver=${1:-wineserver}
status=0
"$wineserver" -w &
waiting=$!
# A bound well within the step's own time limit, so the step ends the server rather than being cut off itself.
i=0
while kill -0 "$waiting" 2>/dev/null && [ "$i" -lt 400 ]; do
  sleep 0.1
  i=$((i + 1))
done
if kill -0 "$waiting" 2>/dev/null; then
  echo "a Wine process outlived the tests: ending the prefix's server" >&2
  "$wineserver" -k || true
  status=1
fi
wait "$waiting" || true
# Only the folder the prefix names (wine-XXXXXX), whatever TMPDIR says.
name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
case "$name" in
  wine-*) [ "${name#*/}" = "$name" ] && rm -rf "${TMPDIR:?}/$name" ;;
esac
rmdir "$TMPDIR" 2>/dev/null || true
exit $status
