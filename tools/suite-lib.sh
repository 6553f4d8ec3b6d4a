# Shared by the suite scripts: record a runner's report in the tally, and the names of its
# failed (or flaky) tests in the list the summary prints.
# usage: tally NAME KIND REPORT
tally() {
  local out
  if out=$(python3 tools/tally.py "$2" "$3" 2>/dev/null); then
    echo "$1 $(head -n 1 <<<"$out")" >>"$KELVA_TALLY"
    tail -n +2 <<<"$out" | sed "s/^/  $1: /" >>"$KELVA_RESULTS/names"
  fi
}
