#!/usr/bin/env bash
# The shell against WebKitGTK's own MiniBrowser: time from exec to the page's first paint
# (with a healthy backend already running), interleaved runs and the median ratio; the
# shell process's peak and anonymous memory; the size of the stripped executable.
# Needs port 8000 free. KELVA_BENCH_RUNS sets the number of runs of each (default 10).
# KELVA_BENCH_COLD=N measures cold starts instead: the shell alone, starting a development
# backend that waits N seconds before it listens, exec to page painted. KELVA_BENCH_SHELL
# names another shell executable (for a before/after comparison).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${KELVA_BENCH_DISPLAY:-}" ]]; then
  exec env KELVA_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$0" "$@"
fi

runs=${KELVA_BENCH_RUNS:-10}
shell_exe=$(realpath "${KELVA_BENCH_SHELL:-web/shell/build/kelva}")
minibrowser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n 1)
[[ -x $shell_exe ]] || { echo "bench: build the shell first (make build)"; exit 1; }
[[ -x $minibrowser ]] || { echo "bench: MiniBrowser not found (libwebkit2gtk-4.1-0)"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -o "$work/first_paint" bench/first_paint.c -lX11

health() { python3 - <<'PY'
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", 8000), timeout=1)
    s.settimeout(2)
    s.sendall(b"GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    sys.exit(0 if b"200" in s.recv(256).split(b"\n")[0] else 1)
except OSError:
    sys.exit(1)
PY
}
health && { echo "bench: something already answers on 127.0.0.1:8000; stop it first"; exit 1; }

# Where the shell's window lies: sets X, Y, WIDTH and HEIGHT from one run of the shell in
# $project, given up to $1 tenths of a second to show its window.
shell_window() {
  (cd "$project" && XDG_DATA_HOME=$work/shell-data XDG_CACHE_HOME=$work/shell-cache "$shell_exe") 2>/dev/null &
  local cal=$! win=""
  for _ in $(seq "$1"); do
    win=$(xdotool search --onlyvisible --name '^Kelva — ассистент бухгалтера$' 2>/dev/null | head -n 1) && [[ -n $win ]] && break
    sleep 0.1
  done
  eval "$(xdotool getwindowgeometry --shell "$win")"
  kill $cal; wait $cal 2>/dev/null || true
}

if [[ -n ${KELVA_BENCH_COLD:-} ]]; then
  [[ -f devbackend/run.py ]] || { echo "bench: the cold start needs devbackend/"; exit 1; }
  project=$work/slow
  cp -r devbackend "$project"
  rm -rf "$project/data"
  cat >"$project/run.py" <<PY
import os, sys, time
time.sleep($KELVA_BENCH_COLD)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelva_dev.main import main
sys.exit(main())
PY
  chmod 644 "$project/run.py"
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  # A backend left behind (a shell that does not stop its backend on SIGTERM) is ended here,
  # so that every run is a cold start.
  end_leftovers() {
    for p in /proc/[0-9]*; do
      [[ $(readlink "$p/cwd" 2>/dev/null) == "$project" ]] && kill -9 "${p#/proc/}" 2>/dev/null
    done
    for _ in $(seq 50); do health || break; sleep 0.1; done
    true
  }
  shell_window 400
  end_leftovers
  sleep 1
  inset=8
  sx=$((X + inset)) sy=$((Y + inset)) sw=$((WIDTH - 2 * inset)) sh=$((HEIGHT - 2 * inset))
  : >"$work/cold.txt"
  for i in $(seq "$runs"); do
    # Into a file: a backend left behind holds on to the output it inherited.
    (cd "$project" && XDG_DATA_HOME=$work/shell-data XDG_CACHE_HOME=$work/shell-cache \
      "$work/first_paint" "$sx" "$sy" "$sw" "$sh" 0 -- "$shell_exe" >"$work/run.txt" 2>/dev/null || true)
    end_leftovers
    a=$(cat "$work/run.txt")
    if [[ $a == *paint_ms* ]]; then
      grep -E '^[a-z_]+ [0-9.]+$' <<<"$a" >>"$work/cold.txt"
    else
      echo "bench: run $i: no paint"
    fi
  done
  python3 - "$work/cold.txt" "$KELVA_BENCH_COLD" <<'PY'
import statistics, sys
values = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    values.setdefault(key, []).append(float(value))
print(f"cold start, backend listening after {sys.argv[2]} s: exec to page painted, ms")
print(f"  median {statistics.median(values['paint_ms']):6.0f}   runs {' '.join('%.0f' % v for v in values['paint_ms'])}")
print(f"  window first on screen, median {statistics.median(values['map_ms']):.0f}")
PY
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

# The backend, and the same built page over HTTP for MiniBrowser. Started by hand, it gets
# the page origins the shell would have passed, so that the joined backend serves the page.
export KELVA_DEV_ORIGINS=kelva://localhost,http://localhost:5173
if [[ -f devbackend/run.py ]]; then
  project=devbackend
  (cd devbackend && exec python3 run.py --backend-only >"$work/backend.log" 2>&1) &
  pids+=($!)
  page=http://127.0.0.1:8000/index.html
else
  # Without the development backend: the tests' stand-in answers health, and a static
  # server gives MiniBrowser the built client.
  project=$work/project
  mkdir -p "$project"
  cp web/shell/tests/fixtures/run.py "$project/"
  (cd "$project" && exec python3 run.py --backend-only >"$work/backend.log" 2>&1) &
  pids+=($!)
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory web/dist "$port" >/dev/null 2>&1 &
  pids+=($!)
  page=http://127.0.0.1:$port/index.html
fi
for _ in $(seq 100); do health && break; sleep 0.1; done
health || { echo "bench: the backend did not become healthy"; exit 1; }

export WEBKIT_DISABLE_COMPOSITING_MODE=1
run_shell() { (cd "$project" && XDG_DATA_HOME=$work/shell-data XDG_CACHE_HOME=$work/shell-cache \
  "$work/first_paint" "$@" -- "$shell_exe"); }
run_minibrowser() { XDG_DATA_HOME=$work/mb-data XDG_CACHE_HOME=$work/mb-cache \
  "$work/first_paint" "$@" -- "$minibrowser" "$page"; }

# Where each program's page lies on the screen: the shell's page fills its window; for
# MiniBrowser, a flat magenta page shows where its web view is below the toolbar.
rect_of_colour() { convert "$1" -fill black +opaque "#ff00ff" -trim -format "%X %Y %w %h" info: |
  tr -d '+'; }
mkdir -p "$work/cal"
printf '<body style="margin:0;background:#ff00ff"></body>' >"$work/cal/index.html"
XDG_DATA_HOME=$work/mb-data XDG_CACHE_HOME=$work/mb-cache "$minibrowser" "file://$work/cal/index.html" &
cal=$!
mx=""
for _ in $(seq 60); do
  sleep 0.5
  import -window root "$work/cal.png"
  read -r mx my mw mh < <(rect_of_colour "$work/cal.png" 2>/dev/null) || true
  [[ -n $mx && $mx != -1 ]] && break
done
kill $cal; wait $cal 2>/dev/null || true
[[ -n $mx && $mx != -1 ]] || { echo "bench: MiniBrowser never showed the calibration page"; exit 1; }
sleep 1
shell_window 100
sx=$X sy=$Y sw=$WIDTH sh=$HEIGHT
# Kept clear of the edges, where a window's border or toolbar line would look like paint.
inset=8
sx=$((sx + inset)) sy=$((sy + inset)) sw=$((sw - 2 * inset)) sh=$((sh - 2 * inset))
mx=$((mx + inset)) my=$((my + inset)) mw=$((mw - 2 * inset)) mh=$((mh - 2 * inset))
sleep 1
echo "page rectangles: shell ${sw}x${sh}+${sx}+${sy}, MiniBrowser ${mw}x${mh}+${mx}+${my}"

settle=2000
: >"$work/shell.txt" ; : >"$work/mb.txt"
run_shell "$sx" "$sy" "$sw" "$sh" 0 >/dev/null  # warm-up, not counted
run_minibrowser "$mx" "$my" "$mw" "$mh" 0 >/dev/null
for i in $(seq "$runs"); do
  # A pair counts only when both runs painted (a run fails after 30 s without paint).
  a=$(run_shell "$sx" "$sy" "$sw" "$sh" "$settle" || true)
  b=$(run_minibrowser "$mx" "$my" "$mw" "$mh" "$settle" || true)
  if [[ $a == *paint_ms* && $b == *paint_ms* ]]; then
    echo "$a" >>"$work/shell.txt"
    echo "$b" >>"$work/mb.txt"
  else
    echo "bench: run $i skipped (no paint)"
  fi
done

python3 - "$work/shell.txt" "$work/mb.txt" <<'PY'
import statistics, sys
def read(path):
    values = {}
    for line in open(path):
        key, value = line.split()
        values.setdefault(key, []).append(float(value))
    return values
shell, mb = read(sys.argv[1]), read(sys.argv[2])
ratios = [a / b for a, b in zip(shell["paint_ms"], mb["paint_ms"])]
print("first paint, ms (exec to page painted, backend already healthy)")
print(f"  shell        median {statistics.median(shell['paint_ms']):6.0f}   runs {' '.join('%.0f' % v for v in shell['paint_ms'])}")
print(f"  MiniBrowser  median {statistics.median(mb['paint_ms']):6.0f}   runs {' '.join('%.0f' % v for v in mb['paint_ms'])}")
print(f"  shell window first on screen (blank), median {statistics.median(shell['map_ms']):.0f}")
print(f"  ratio shell/MiniBrowser: median of pairs {statistics.median(ratios):.2f}, "
      f"of medians {statistics.median(shell['paint_ms']) / statistics.median(mb['paint_ms']):.2f}  (goal <= 1.0)")
print("memory of the UI process 2 s after first paint, MB")
for name, data in (("shell", shell), ("MiniBrowser", mb)):
    print(f"  {name:12} anonymous median {statistics.median(data['rss_anon_kb']) / 1024:6.1f}   "
          f"peak RSS max {max(data['hwm_kb']) / 1024:6.1f}")
print("  (goal: shell anonymous < 30)")
PY

strip -o "$work/kelva.stripped" "$shell_exe"
echo "executable: $(stat -c %s "$shell_exe") bytes, stripped $(stat -c %s "$work/kelva.stripped") bytes"
