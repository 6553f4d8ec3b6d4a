# Every fuzz target for a few seconds each (tools/fuzz; `make fuzz` runs them longer). Each
# target counts as one test: passed when it ran and found nothing.
source tools/suite-lib.sh
out=$KELVA_RESULTS/fuzz.out
tools/fuzz "${KELVA_FUZZ_SECONDS:-4}" | tee "$out"
rc=${PIPESTATUS[0]}
passed=$(grep -cE '^[^ :]+: [0-9]+ runs, 0 findings' "$out")
failed=$(grep -cE '^[^ :]+: ([0-9]+ runs, [1-9][0-9]* findings|FAILED)' "$out")
grep -oE '^[^ :]+: ([0-9]+ runs, [1-9][0-9]* findings|FAILED)' "$out" | sed 's/:.*//; s/^/  fuzz: /' >>"$KELVA_RESULTS/names"
# A failure that named no target (a property failed without its figures) still counts.
((rc != 0 && failed == 0)) && failed=1
echo "fuzz $passed $failed" >>"$KELVA_TALLY"
exit "$rc"
