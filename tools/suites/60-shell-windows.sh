# Shell for Windows: the cross-built unit tests (core, os, the WebView2 host against a
# stand-in web view, kelva.exe's resources and start, the installer) run under Wine by
# CTest, in a Wine prefix of their own.
source tools/suite-lib.sh
# A missing part fails: make test builds the tree, tools/bootstrap installs Wine.
command -v wine >/dev/null || { echo "shell-windows: Wine is not installed (run tools/bootstrap)"; exit 1; }
[[ -f web/shell/build-windows/CTestTestfile.cmake ]] ||
  { echo "shell-windows: no Windows build (make test builds it with tools/build-windows)"; exit 1; }

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
report=$KELVA_RESULTS/shell-windows.xml
# Windows (the host's, the installer's) need a display: Xvfb, at a random display number so
# that other xvfb-run users on the machine do not collide. One Wine server for the whole run:
# without it every test waits for Wine's background processes to wind down.
xvfb-run -a -n $((200 + RANDOM % 600)) bash -c '
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1  # creates the prefix once, before the tests
  ctest --test-dir web/shell/build-windows --output-on-failure --output-junit "$1" -j2
  rc=$?
  wineserver -k
  wineserver -w
  exit $rc' _ "$report"
rc=$?
rm -rf "$WINEPREFIX"
tally shell-windows junit "$report"
exit $rc
