# Shell unit tests (GoogleTest through CTest), built by `make build`.
source tools/suite-lib.sh
build=web/shell/build
[[ -f $build/CTestTestfile.cmake ]] || { echo "no shell build"; echo "shell-unit 0 0" >>"$KELVA_TALLY"; exit 0; }
report=$KELVA_RESULTS/shell-unit.xml
ctest --test-dir "$build" -L unit --output-on-failure --output-junit "$report" -j2
rc=$?
tally shell-unit junit "$report"
exit $rc
