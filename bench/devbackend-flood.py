#!/usr/bin/env python3
"""Development backend under floods (Linux): how long /health takes to answer while 1,100
connections sit idle under a limit of 1,024 open files, and the backend's peak memory (VmHWM)
under 60 parallel sign-ins with a wrong password, each from its own loopback address."""

import contextlib
import http.client
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN_PY = os.path.join(ROOT, "devbackend", "run.py")
sys.path.insert(0, os.path.join(ROOT, "devbackend"))
from tests.support import open_idle  # noqa: E402

IDLE = int(os.environ.get("KELVA_BENCH_IDLE", 1100))
LOGINS = int(os.environ.get("KELVA_BENCH_LOGINS", 60))


def start(data, env=None):
    def limit_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))

    proc = subprocess.Popen(
        [sys.executable, RUN_PY, "--backend-only", "--port", "0", "--data", data],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        env={**os.environ, **(env or {})},
        preexec_fn=limit_files,
    )
    for line in proc.stdout:
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if found:
            return proc, int(found.group(1))
    raise SystemExit("the backend did not start")


@contextlib.contextmanager
def running(data, env=None):
    """A backend for the block; stopped however the block ends."""
    proc, port = start(data, env)
    try:
        yield proc, port
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        proc.stdout.close()


def health_seconds(port, timeout=300):
    started = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("GET", "/api/health")
        status = conn.getresponse().status
    except OSError as e:
        return f"failed after {time.monotonic() - started:.1f} s ({e})"
    finally:
        conn.close()
    return f"{time.monotonic() - started:.2f} s (status {status})"


def crowd(proc, port):
    idle = open_idle(port, IDLE, proc.pid)
    files = len(os.listdir(f"/proc/{proc.pid}/fd"))
    print(
        f"/health with {IDLE} idle connections (backend limited to 1024 files, holds {files}): "
        f"{health_seconds(port)}"
    )
    for s in idle:
        s.close()


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) // 1024


def logins(proc, port):
    before = peak_rss_mb(proc.pid)
    statuses = []
    body = json.dumps({"username": "admin", "password": "wrong"})

    def one(i):
        conn = http.client.HTTPConnection(
            "127.0.0.1", port, timeout=120, source_address=(f"127.0.0.{2 + i}", 0)
        )
        try:
            conn.request("POST", "/api/auth/login", body, {"Content-Type": "application/json"})
            statuses.append(conn.getresponse().status)
        except OSError as e:
            statuses.append(str(e))
        finally:
            conn.close()

    started = time.monotonic()
    threads = [threading.Thread(target=one, args=(i,)) for i in range(LOGINS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - started
    answers = {s: statuses.count(s) for s in set(statuses)}
    print(
        f"{LOGINS} parallel wrong sign-ins: peak RSS {peak_rss_mb(proc.pid)} MB"
        f" (idle {before} MB), {took:.1f} s, answers {answers}"
    )


def main():
    # A time-out's SIGTERM still stops the backends (the finally blocks run).
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < IDLE + 100:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, IDLE + 1000), hard))
    work = tempfile.mkdtemp(prefix="kelva-bench-flood-")
    try:
        with running(os.path.join(work, "crowd")) as backend:
            crowd(*backend)
        with running(os.path.join(work, "logins"), {"KELVA_AUTH_REQUIRED": "1"}) as backend:
            logins(*backend)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
