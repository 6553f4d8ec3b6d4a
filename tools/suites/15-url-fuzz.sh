# URL parser fuzzing, a short bounded run (tools/fuzz-url; `make fuzz` runs it longer).
source tools/suite-lib.sh
if tools/fuzz-url "${KELVA_URL_FUZZ_SECONDS:-10}"; then
  echo "url-fuzz 1 0" >>"$KELVA_TALLY"
else
  echo "url-fuzz 0 1" >>"$KELVA_TALLY"
  exit 1
fi
