# Shell end-to-end tests: the real executable in a window under Xvfb, on a backend at
# 127.0.0.1:8000 (CTest label e2e; the tests take the port one at a time).
source tools/suite-lib.sh
build=web/shell/build
[[ -f $build/CTestTestfile.cmake ]] || { echo "shell-e2e: FAILED, no shell build (make build)"; echo "shell-e2e 0 1" >>"$KELVA_TALLY"; exit 1; }
report=$KELVA_RESULTS/shell-e2e.xml
# Software rendering: Xvfb has no GPU for WebKit's compositor. The display number search
# starts at a random point: other xvfb-run -a users on the machine all start at :99. No
# server reset when the last client leaves: a shell starting while the server resets between
# tests is refused the display.
WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1920x1080x24 -noreset" \
  ctest --test-dir "$build" -L e2e --output-on-failure --output-junit "$report"
rc=$?
tally shell-e2e junit "$report"
exit $rc
