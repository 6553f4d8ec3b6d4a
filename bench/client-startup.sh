#!/usr/bin/env bash
# Client start-up from a cold development backend (see client-startup.mjs); `make bench` runs it
# after building the client. Needs port 8000 free.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f web/dist/index.html ]] || make -s build-web
node bench/client-startup.mjs
