# Sourced by the browser benchmarks (bench/chat.sh, bench/print.sh): starts the development
# backend on port $port with a conversation of $messages messages in a fresh data folder ($data),
# waits until it is healthy, and stops it and removes the folder when the benchmark's shell
# exits. Extra environment for the backend may come as arguments (NAME=value).
data=$(mktemp -d)
env "$@" python3 devbackend/run.py --backend-only --port "$port" --data "$data" \
  --seed-history "main:__head__:$messages" >"$data/backend.out" 2>&1 &
backend=$!
trap 'kill "$backend" 2>/dev/null; wait "$backend" 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=1)' \
    "http://127.0.0.1:$port/api/health" 2>/dev/null && break
  kill -0 "$backend" 2>/dev/null || { cat "$data/backend.out" >&2; exit 1; }
  sleep 0.2
done
