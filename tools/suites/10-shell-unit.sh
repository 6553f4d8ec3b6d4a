# Shell unit tests (GoogleTest through CTest), built by `make build`.
source tools/suite-lib.sh
build=web/shell/build
[[ -f $build/CTestTestfile.cmake ]] || { echo "shell-unit: FAILED, no shell build (make build)"; echo "shell-unit 0 1" >>"$KELVA_TALLY"; exit 1; }
report=$KELVA_RESULTS/shell-unit.xml
ctest --test-dir "$build" -L unit --output-on-failure --output-junit "$report" -j2
rc=$?
tally shell-unit junit "$report"
exit $rc
