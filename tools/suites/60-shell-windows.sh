# Shell for Windows: the cross-built unit tests (core, os, WebView2 bridge, kelva.exe's
# resources and start) run under Wine by CTest, in a Wine prefix of their own.
source tools/suite-lib.sh
if ! command -v wine >/dev/null; then
  echo "shell-windows: skipped, Wine is not installed (tools/bootstrap installs it)"
  echo "shell-windows 0 0" >>"$KELVA_TALLY"
  exit 0
fi
tools/build-windows || exit 1

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One server for the whole run: without it every test waits for Wine's background
# processes to wind down.
wineserver -p
wine cmd /c exit >/dev/null 2>&1  # creates the prefix once, before the tests
report=$KELVA_RESULTS/shell-windows.xml
ctest --test-dir web/shell/build-windows --output-on-failure --output-junit "$report" -j2
rc=$?
wineserver -k
wineserver -w
rm -rf "$WINEPREFIX"
tally shell-windows junit "$report"
exit $rc
