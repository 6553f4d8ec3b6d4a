# Client browser tests: Playwright driving Debian's Chromium against the development backend.
source tools/suite-lib.sh
report=$KELVA_RESULTS/playwright.json
(cd web && KELVA_E2E_JSON="$report" npx playwright test)
rc=$?
tally web-e2e playwright "$report"
exit $rc
