#!/usr/bin/env bash
# Print benchmark: a 5,000-message conversation on the development backend printed from headless
# Chromium; how long the print layout takes and what it costs in memory. Run by `make bench`
# after the build. KELVA_BENCH_PDF=file keeps the last PDF.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${KELVA_BENCH_PORT:-8792}
messages=${KELVA_BENCH_MESSAGES:-5000}
source bench/lib/seeded-backend.sh
echo "=== bench print: $messages messages, development backend on port $port"
KELVA_BENCH_PORT=$port KELVA_BENCH_DATA=$data KELVA_BENCH_MESSAGES=$messages \
  node bench/print-bench.mjs
