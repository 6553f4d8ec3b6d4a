"""Runs the real shell executable under the current X display (xvfb-run) for the
end-to-end tests: scratch copies of the executable and of a backend project, the shell
log, its windows (xdotool), its backend child, and, in the test build, scripts run in the
page through the automation socket."""

import base64
import hashlib
import json
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

REPO = Path(os.environ.get("KELVA_REPO", Path(__file__).resolve().parents[4]))
BUILD = Path(os.environ.get("KELVA_SHELL_BUILD", REPO / "web/shell/build"))
FIXTURE_RUN_PY = REPO / "web/shell/tests/fixtures/run.py"
DEVBACKEND = REPO / "devbackend"
TITLE = "Kelva — ассистент бухгалтера"
BACKEND_PORT = 8000
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ")


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def port_listening(port=BACKEND_PORT):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.3):
            return True
    except OSError:
        return False


def healthy(port=BACKEND_PORT):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.settimeout(2)
            s.sendall(b"GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return b"200" in s.recv(256).split(b"\n", 1)[0]
    except OSError:
        return False


def process_alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def real_backend_available():
    return (DEVBACKEND / "run.py").is_file()


class Project:
    """A scratch project root holding a backend: the development backend when the
    repository has it, else (or when asked) the stand-in fixture."""

    def __init__(self, kind="default"):
        self.dir = Path(tempfile.mkdtemp(prefix="kelva-e2e-project-"))
        if kind == "default" and real_backend_available():
            self.kind = "devbackend"
            shutil.copytree(
                DEVBACKEND,
                self.dir,
                dirs_exist_ok=True,
                ignore=shutil.ignore_patterns("data", "__pycache__", "*.pyc"),
            )
        else:
            self.kind = "fixture"
            shutil.copy(FIXTURE_RUN_PY, self.dir / "run.py")
        # The shell passes over a run.py that others may write, whatever the checkout's umask.
        (self.dir / "run.py").chmod(0o644)

    def listening_at(self):
        """When the stand-in backend started listening (seconds since the epoch)."""
        return float((self.dir / "data/listening.txt").read_text(encoding="utf-8"))

    def token(self):
        try:
            return (self.dir / "data/.api_token").read_text(encoding="utf-8").strip()
        except OSError:
            return ""

    def start_backend(self, env=None):
        """Starts the backend ourselves, as a user would have before the shell."""
        return subprocess.Popen(
            ["python3", "run.py", "--backend-only"],
            cwd=self.dir,
            env={**os.environ, **(env or {})},
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


STAND_IN_OPENER = """#!/bin/sh
# Stands in for the desktop's opener: records the address it was given.
printf '%s\\n' "$*" >>"$KELVA_E2E_OPENED"
"""


class Shell:
    """One run of the shell executable (a scratch copy, so that its log is its own). The
    system browser is a stand-in xdg-open first on PATH that records what it was given."""

    def __init__(
        self,
        project_dir,
        automation=False,
        env=None,
        runtime_dir=None,
        build=None,
        before_start=None,
        state_home=None,
    ):
        self.tmp = Path(tempfile.mkdtemp(prefix="kelva-e2e-shell-"))
        # What the shell keeps for the user (the window's place): its own unless a test
        # shares one between runs.
        self.state_home = Path(state_home) if state_home else self.tmp / "state"
        # The user session's runtime folder: each shell has one of its own unless a test gives
        # several the same, as one session would.
        if runtime_dir is None:
            runtime_dir = self.tmp / "runtime"
            runtime_dir.mkdir(mode=0o700)
        (self.tmp / "opener").mkdir()
        opener = self.tmp / "opener" / "xdg-open"
        opener.write_text(STAND_IN_OPENER)
        opener.chmod(0o755)
        self.opened_path = self.tmp / "opened.txt"
        name = "kelva-automation" if automation else "kelva"
        (self.tmp / "bin").mkdir()
        self.exe = self.tmp / "bin" / "kelva"
        shutil.copy(Path(build or BUILD) / name, self.exe)
        self.log_path = self.tmp / "bin" / "kelva-client.log"
        self.output_path = self.tmp / "output.txt"
        if before_start:
            before_start(self.exe.parent)  # e.g. to plant files beside the executable
        full_env = {
            **os.environ,
            "XDG_DATA_HOME": str(self.tmp / "data"),
            "XDG_CACHE_HOME": str(self.tmp / "cache"),
            "XDG_CONFIG_HOME": str(self.tmp / "config"),
            "XDG_STATE_HOME": str(self.state_home),
            "PATH": f"{self.tmp / 'opener'}:{os.environ.get('PATH', '')}",
            "KELVA_E2E_OPENED": str(self.opened_path),
            "XDG_RUNTIME_DIR": str(runtime_dir),
            **(env or {}),
        }
        full_env.pop("KELVA_DEV_ORIGINS", None)
        for name in [n for n, v in full_env.items() if v is None]:
            del full_env[name]  # None unsets
        pass_fds = ()
        self.control = None
        if automation:
            self.control, theirs = socket.socketpair()
            full_env["KELVA_AUTOMATION_FD"] = str(theirs.fileno())
            pass_fds = (theirs.fileno(),)
        with open(self.output_path, "wb") as output:
            self.proc = subprocess.Popen(
                [str(self.exe)],
                cwd=project_dir,
                env=full_env,
                stdin=subprocess.DEVNULL,
                stdout=output,
                stderr=subprocess.STDOUT,
                pass_fds=pass_fds,
            )
        if automation:
            theirs.close()
            self.control_file = self.control.makefile("rb")
        self.backend_pids = set()

    # --- the log
    def log(self):
        try:
            lines = self.log_path.read_text(encoding="utf-8").splitlines()
        except OSError:
            return []
        for line in lines:
            assert STAMP.match(line), f"log line without a stamp: {line!r}"
        return [STAMP.sub("", line, count=1) for line in lines]

    def wait_for_log(self, message, timeout=40):
        return wait_for(lambda: message in self.log(), timeout, what=f"log line {message!r}")

    def opened_in_browser(self):
        """The addresses handed to the system browser, in order."""
        try:
            return self.opened_path.read_text(encoding="utf-8").splitlines()
        except OSError:
            return []

    def click(self, window, x, y):
        """A real click of the pointer at (x, y) inside the window."""
        subprocess.run(
            ["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"],
            check=True,
        )

    def drag_link(self, window, address, x, y):
        """Drags a link offered by another program's window onto (x, y) inside the window,
        with the pointer, as a user would. Returns once the drag has ended."""
        source = subprocess.Popen(
            [str(BUILD / "tests" / "kelva-drag-source"), address, "1500", "100"],
            stdout=subprocess.PIPE,
            text=True,
        )

        def expect(line, timeout=10):
            ready, _, _ = select.select([source.stdout], [], [], timeout)
            assert (
                ready and source.stdout.readline().strip() == line
            ), f"the drag source never said {line!r}"

        try:
            expect("ready")
            sx, sy = window_origin(self.source_window(source.pid))
            wx, wy = window_origin(window)
            start, end = (sx + 100, sy + 100), (wx + x, wy + y)
            subprocess.run(["xdotool", "mousemove", *map(str, start), "mousedown", "1"], check=True)
            # Small steps, so that the toolkit sees the drag begin and the target sees it arrive.
            for step in range(1, 21):
                px = start[0] + (end[0] - start[0]) * step // 20
                py = start[1] + (end[1] - start[1]) * step // 20
                subprocess.run(["xdotool", "mousemove", str(px), str(py)], check=True)
                time.sleep(0.05)
            time.sleep(0.3)
            subprocess.run(["xdotool", "mouseup", "1"], check=True)
            expect("drag-end")
        finally:
            source.kill()
            source.wait()
            source.stdout.close()

    @staticmethod
    def source_window(pid):
        found = wait_for(
            lambda: subprocess.run(
                [
                    "xdotool",
                    "search",
                    "--onlyvisible",
                    "--pid",
                    str(pid),
                    "--name",
                    "^kelva-drag-source$",
                ],
                capture_output=True,
                text=True,
            ).stdout.split(),
            10,
            what="the drag source's window",
        )
        return int(found[0])

    def output(self):
        return self.output_path.read_text(encoding="utf-8", errors="replace")

    # --- windows
    def visible_windows(self):
        result = subprocess.run(
            [
                "xdotool",
                "search",
                "--onlyvisible",
                "--pid",
                str(self.proc.pid),
                "--name",
                f"^{TITLE}$",
            ],
            capture_output=True,
            text=True,
        )
        return [int(w) for w in result.stdout.split()]

    def window_geometry(self, window):
        out = subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True, text=True
        ).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot_colours(self, window):
        """How many distinct colours the window's content shows."""
        png = subprocess.run(
            ["import", "-window", str(window), "png:-"], capture_output=True, check=True
        )
        out = subprocess.run(
            ["convert", "png:-", "-format", "%k", "info:"],
            input=png.stdout,
            capture_output=True,
            check=True,
        )
        return int(out.stdout)

    def request_close(self, window):
        subprocess.run([str(BUILD / "tests" / "kelva-wm-delete"), str(window)], check=True)

    # --- the backend child
    def backend_children(self):
        pids = []
        for stat in Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
                cmdline = (stat.parent / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if int(fields[1]) == self.proc.pid and b"run.py" in cmdline:
                pids.append(int(stat.parent.name))
        self.backend_pids.update(pids)
        return pids

    # --- the page (test build)
    def evaluate(self, body, timeout=15):
        """Runs an async function body in the main window's page; returns its JSON value."""
        self.control.settimeout(timeout)
        self.control.sendall(base64.b64encode(body.encode()) + b"\n")
        answer = json.loads(self.control_file.readline())
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["value"]

    # --- ending
    def wait_exit(self, timeout=30):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.backend_children()
            self.proc.kill()
            self.proc.wait()
        for pid in self.backend_pids:
            if process_alive(pid):
                os.kill(pid, 9)
        if self.control:
            self.control.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def window_origin(window):
    """Where the window's top-left corner lies on the screen."""
    out = subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True, text=True
    ).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


class LocalSite:
    """A web server of the test's own on a free port of 127.0.0.1, at `origin`: `respond(path)`
    gives each GET its status, headers and body. The paths asked for are kept in `requests`."""

    def __init__(self, respond):
        requests = self.requests = []

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                status, headers, body = respond(self.path)
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ShellTestCase(unittest.TestCase):
    """A test that runs shells on the fixed backend port: nothing may hold the port when it
    starts, and its shells, their backends and its projects are gone when it ends."""

    def setUp(self):
        wait_for(lambda: not port_listening(), 15, what="port 8000 to be free")
        # Registered first, so it runs after every other cleanup (the shells' included).
        self.addCleanup(
            wait_for, lambda: not port_listening(), 15, what="port 8000 to be free after the test"
        )

    def project(self, kind="default"):
        project = Project(kind)
        self.addCleanup(project.remove)
        return project

    def visible_window(self, shell, timeout=40):
        """The shell's main window once it is on screen; the shell must not end meanwhile."""

        def window():
            self.assertIsNone(shell.proc.poll(), shell.output())
            windows = shell.visible_windows()
            return windows[0] if windows else None

        return wait_for(window, timeout, what="the main window")

    def runtime_dir(self):
        """A user session's runtime folder for shells that share one."""
        path = Path(tempfile.mkdtemp(prefix="kelva-e2e-runtime-"))
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        return path

    def shell(self, project, **kwargs):
        shell = Shell(project.dir, **kwargs)
        self.addCleanup(shell.stop)
        return shell


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()
