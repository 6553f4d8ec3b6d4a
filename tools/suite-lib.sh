# Shared by the suite scripts: record a runner's report in the tally.
# usage: tally NAME KIND REPORT
tally() {
  local counts
  if counts=$(python3 tools/tally.py "$2" "$3" 2>/dev/null); then
    echo "$1 $counts" >>"$KELVA_TALLY"
  fi
}
