# Client unit tests (Vitest, jsdom).
source tools/suite-lib.sh
report=$KELVA_RESULTS/vitest.json
(cd web && npx vitest run --reporter=default --reporter=json --outputFile.json="$report")
rc=$?
tally web-unit vitest "$report"
exit $rc
