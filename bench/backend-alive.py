"""The backend kept alive, in the real window: how long after a kill -9 of the backend the
shell started it answers again, and how long a start whose backend ends at once keeps the
window hidden. Each run uses the stand-in backend in a scratch project:
  kill -> healthy   the backend killed (SIGKILL) → health answers again (probed every 10 ms);
                    "none" when it does not within KELVA_BENCH_GIVE_UP seconds (default 20)
  exit -> window    exec of a shell whose backend ends at once → the main window on screen
Run under X (backend-alive.sh runs it under xvfb-run) with port 8000 free. KELVA_BENCH_RUNS
(default 5); KELVA_SHELL_BUILD names another build directory (for a before/after comparison)."""

import os
import signal
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "web/shell/tests/e2e"))
from harness import BUILD, Project, Shell, healthy, port_listening, wait_for  # noqa: E402

RUNS = int(os.environ.get("KELVA_BENCH_RUNS", "5"))
GIVE_UP = float(os.environ.get("KELVA_BENCH_GIVE_UP", "20"))


def visible(shell, timeout):
    return wait_for(shell.visible_windows, timeout, interval=0.01, what="the main window")


def kill_to_healthy(project):
    shell = Shell(project.dir)
    try:
        visible(shell, 40)
        wait_for(healthy, 20, what="the backend")
        [child] = wait_for(shell.backend_children, 10, what="the backend child")
        os.kill(child, signal.SIGKILL)
        killed = time.monotonic()
        wait_for(lambda: not port_listening(), 5, interval=0.005, what="the port to close")
        try:
            wait_for(healthy, GIVE_UP, interval=0.01, what="health again")
        except AssertionError:
            return None
        return time.monotonic() - killed
    finally:
        shell.stop()


def exit_to_window(project):
    started = time.monotonic()
    shell = Shell(project.dir, env={"KELVA_FIXTURE_MODE": "exit"})
    try:
        visible(shell, 60)
        return time.monotonic() - started
    finally:
        shell.stop()


def report(name, times):
    got = [t for t in times if t is not None]
    missing = len(times) - len(got)
    text = (
        f"{name}: median {statistics.median(got):.2f} s, max {max(got):.2f} s"
        if got
        else f"{name}: none"
    )
    if missing:
        text += f" ({missing} of {len(times)} runs: not within {GIVE_UP:.0f} s)"
    print(text, flush=True)


def main():
    print(f"build: {BUILD}, runs: {RUNS}")
    project = Project("fixture")
    try:
        report("kill -> healthy", [kill_to_healthy(project) for _ in range(RUNS)])
        report("exit -> window", [exit_to_window(project) for _ in range(RUNS)])
    finally:
        project.remove()


if __name__ == "__main__":
    main()
