#!/usr/bin/env bash
# Journal drawing benchmark (see journal.mjs); `make bench` runs it after building the client.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f web/dist/index.html ]] || make -s build-web
node bench/journal.mjs
