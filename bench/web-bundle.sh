#!/usr/bin/env bash
# Size of the built web client, gzip'd as it is served and embedded: the script should stay
# under 100 KB. Reads web/dist (built by `make build`).
set -euo pipefail
cd "$(dirname "$0")/.."
budget=$((100 * 1024))
shopt -s nullglob
scripts=(web/dist/assets/*.js)
styles=(web/dist/assets/*.css)
((${#scripts[@]})) || { echo "web-bundle: no web/dist, run make build-web first" >&2; exit 1; }
js=$(cat "${scripts[@]}" | gzip -9 -c | wc -c)
css=$(cat "${styles[@]}" | gzip -9 -c | wc -c)
printf 'web bundle: script %s bytes (%s gzip), style sheet %s bytes (%s gzip)\n' \
  "$(cat "${scripts[@]}" | wc -c)" "$js" "$(cat "${styles[@]}" | wc -c)" "$css"
if ((js > budget)); then
  echo "web bundle: script over the 100 KB gzip budget by $((js - budget)) bytes"
else
  echo "web bundle: script within the 100 KB gzip budget ($((budget - js)) bytes left)"
fi
