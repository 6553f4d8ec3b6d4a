#!/usr/bin/env bash
# The backend kept alive in the real window (see backend-alive.py): needs the shell's build
# (make build) and port 8000 free (run it in a network namespace of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x ${KELVA_SHELL_BUILD:-web/shell/build}/kelva ]] || { echo "bench: build the shell first (make build)"; exit 1; }
# Software rendering: Xvfb has no GPU for WebKit's compositor.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1920x1080x24 -noreset" \
  python3 bench/backend-alive.py
