#!/usr/bin/env bash
# Conversation pane benchmark: a 5,000-message conversation on the development backend, measured
# in headless Chromium beside static HTML of the same DOM. Run by `make bench` after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${KELVA_BENCH_PORT:-8791}
messages=${KELVA_BENCH_MESSAGES:-5000}
# A message that says "медленно" gets its reply this many seconds late.
late=${KELVA_BENCH_LATE_REPLY:-0.25}
source bench/lib/seeded-backend.sh "KELVA_SLOW_REPLY_SECONDS=$late"
echo "=== bench chat: $messages messages, development backend on port $port"
KELVA_BENCH_PORT=$port KELVA_BENCH_DATA=$data KELVA_BENCH_MESSAGES=$messages \
  KELVA_BENCH_LATE_REPLY=$late node bench/chat-bench.mjs
