#!/usr/bin/env bash
# Development backend under floods of idle connections and of sign-ins (Linux; own ports).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "=== bench devbackend floods"
python3 bench/devbackend-flood.py
