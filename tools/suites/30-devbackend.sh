# Development backend tests (unittest against real servers on ephemeral ports).
source tools/suite-lib.sh
report=$KELVA_RESULTS/devbackend.txt
# Debian's interpreter, as the shell starts run.py with it: python3-hypothesis is installed
# for it (the property tests).
python=/usr/bin/python3
[[ -x $python ]] || python=python3
# unittest writes its summary ("Ran N tests", "OK"/"FAILED (...)") to standard error.
(cd devbackend && "$python" -m unittest discover -v) >"$report" 2>&1
rc=$?
cat "$report"
tally devbackend unittest "$report"
exit $rc
