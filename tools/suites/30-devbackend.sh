# Development backend tests (unittest against real servers on ephemeral ports).
source tools/suite-lib.sh
report=$KELVA_RESULTS/devbackend.txt
# unittest writes its summary ("Ran N tests", "OK"/"FAILED (...)") to standard error.
(cd devbackend && python3 -m unittest discover -v) >"$report" 2>&1
rc=$?
cat "$report"
tally devbackend unittest "$report"
exit $rc
