"""Start-up in the real window: the shell's test build (kelva-automation, WebKitGTK) is
started in a scratch project with no backend running, so it starts the development backend
itself, as a user's first start of the day does. Each run is timed from exec, split into:
  backend   exec → health answers (probed from here every 10 ms)
  window    exec → the main window on screen (xdotool)
  page      exec → navigation start, the script run, the start-up health answer, the token
            from the shell, the agents answered, the chat list painted (the client's own marks,
            read through the automation socket once the list is painted)
The client's share is backend healthy → chat list painted. Run under X (client-startup-window.sh
runs it under xvfb-run) with port 8000 free. KELVA_BENCH_RUNS (default 5); KELVA_SHELL_BUILD
names another build directory (for a before/after comparison)."""

import os
import statistics
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "web/shell/tests/e2e"))
from harness import Project, Shell, healthy, wait_for  # noqa: E402

RUNS = int(os.environ.get("KELVA_BENCH_RUNS", "5"))

# In the page: the client's marks and the answers' ends, in ms since the epoch.
READ_MARKS = """
const mark = (name) => performance.getEntriesByName(`kelva:${name}`, "mark")[0]?.startTime;
if (mark("chats") === undefined) return null;
const at = (t) => (t === undefined ? null : performance.timeOrigin + t);
const end = (part) =>
  at(performance.getEntriesByType("resource").find((e) => e.name.includes(part))?.responseEnd);
return {
  navigation: performance.timeOrigin,
  script: at(mark("script")),
  health: at(mark("health")),
  token: at(mark("token")),
  agents: at(mark("agents")),
  profiles: end("/api/onec-profiles"),
  chats: at(mark("chats")),
};
"""


def run_once():
    project = Project()
    healthy_at = []

    def probe():
        while not healthy_at:
            if healthy():
                healthy_at.append(time.time())
            else:
                time.sleep(0.01)

    exec_at = time.time()
    shell = Shell(project.dir, automation=True)
    prober = threading.Thread(target=probe, daemon=True)
    prober.start()
    try:
        window_at = wait_for(
            lambda: shell.visible_windows() and time.time(), 60, 0.02, "the window"
        )

        def marks():
            try:
                return shell.evaluate(READ_MARKS, timeout=5)
            except (RuntimeError, OSError):
                return None

        page = wait_for(marks, 60, 0.05, "the chat list")
        prober.join(10)
        times = {"backend": healthy_at[0], "window": window_at}
        times.update({key: value / 1000 for key, value in page.items() if value is not None})
        return {key: (value - exec_at) * 1000 for key, value in times.items()}
    finally:
        shell.stop()
        project.remove()


def main():
    if healthy():
        sys.exit("bench: something already answers on 127.0.0.1:8000; stop it first")
    rows = []
    # The first run warms the disk cache; it is not counted.
    for run in range(RUNS + 1):
        row = run_once()
        if run > 0:
            rows.append(row)
            steps = sorted(row.items(), key=lambda item: item[1])
            print(
                f"run {run}: " + " ".join(f"{key} {value:.0f}" for key, value in steps), flush=True
            )
        wait_for(lambda: not healthy(), 10, 0.1, "the backend to stop")
    median = lambda key: statistics.median(r[key] for r in rows if key in r)  # noqa: E731
    print(
        f"client start-up in the real window (WebKitGTK), cold backend, {RUNS} runs, medians in ms"
    )
    print(f"load average: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print("from exec:")
    steps = [
        ("backend", "backend answers health"),
        ("window", "window on screen"),
        ("navigation", "page navigation starts"),
        ("script", "script run"),
        ("health", "start-up health answered"),
        ("token", "token from the shell"),
        ("agents", "agents answered"),
        ("profiles", "1С profiles answered"),
        ("chats", "chat list painted"),
    ]
    for key, label in steps:
        print(f"  {label:<34} {median(key):8.0f}")
    share = statistics.median(r["chats"] - r["backend"] for r in rows)
    print(f"client's share, backend healthy → chat list painted: {share:.0f}   (goal < 150)")
    health_wait = statistics.median(r["health"] - r["backend"] for r in rows)
    print(f"  of which backend healthy → start-up health answered: {health_wait:.0f}")
    # A hidden window's page draws no frames: a list that is ready earlier waits for the shell.
    ready = statistics.median(r["agents"] - r["backend"] for r in rows)
    window = statistics.median(r["window"] - r["backend"] for r in rows)
    print(f"  backend healthy → agents answered (list in the page): {ready:.0f}")
    print(f"  backend healthy → window on screen (the first frame waits for it): {window:.0f}")


if __name__ == "__main__":
    main()
