#!/usr/bin/env bash
# Size of the built web client, gzip'd as it is served and embedded: the main script (the one
# index.html loads) should stay under 100 KB; chunks loaded on first use are listed beside it.
# Reads web/dist (built by `make build`).
set -euo pipefail
cd "$(dirname "$0")/.."
budget=$((100 * 1024))
shopt -s nullglob
scripts=(web/dist/assets/*.js)
styles=(web/dist/assets/*.css)
((${#scripts[@]})) || { echo "web-bundle: no web/dist, run make build-web first" >&2; exit 1; }
main_name=$(grep -o 'assets/[^"]*\.js' web/dist/index.html | head -n 1)
[[ -n $main_name ]] || { echo "web-bundle: index.html names no script" >&2; exit 1; }
main=web/dist/$main_name
gz() { gzip -9 -c "$@" | wc -c; }
js=$(gz "$main")
css=$(cat "${styles[@]}" | gzip -9 -c | wc -c)
printf 'web bundle: main script %s bytes (%s gzip), style sheet %s bytes (%s gzip)\n' \
  "$(wc -c <"$main")" "$js" "$(cat "${styles[@]}" | wc -c)" "$css"
for chunk in "${scripts[@]}"; do
  [[ $chunk == "$main" ]] && continue
  printf 'web bundle: chunk loaded on first use %s: %s bytes (%s gzip)\n' \
    "${chunk#web/dist/assets/}" "$(wc -c <"$chunk")" "$(gz "$chunk")"
done
if ((js > budget)); then
  echo "web bundle: main script over the 100 KB gzip budget by $((js - budget)) bytes"
else
  echo "web bundle: main script within the 100 KB gzip budget ($((budget - js)) bytes left)"
fi
