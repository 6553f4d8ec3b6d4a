#!/usr/bin/env bash
# Conversation pane benchmark: a 5,000-message conversation on the development backend, measured
# in headless Chromium beside static HTML of the same DOM. Run by `make bench` after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${KELVA_BENCH_PORT:-8791}
messages=${KELVA_BENCH_MESSAGES:-5000}
# A message that says "медленно" gets its reply this many seconds late.
late=${KELVA_BENCH_LATE_REPLY:-0.25}
data=$(mktemp -d)
KELVA_SLOW_REPLY_SECONDS=$late python3 devbackend/run.py --backend-only --port "$port" --data "$data" \
  --seed-history "main:__head__:$messages" >"$data/backend.out" 2>&1 &
backend=$!
trap 'kill "$backend" 2>/dev/null; wait "$backend" 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=1)' \
    "http://127.0.0.1:$port/api/health" 2>/dev/null && break
  kill -0 "$backend" 2>/dev/null || { cat "$data/backend.out" >&2; exit 1; }
  sleep 0.2
done
echo "=== bench chat: $messages messages, development backend on port $port"
KELVA_BENCH_PORT=$port KELVA_BENCH_DATA=$data KELVA_BENCH_MESSAGES=$messages \
  KELVA_BENCH_LATE_REPLY=$late node bench/chat-bench.mjs
