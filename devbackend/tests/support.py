"""A real backend on an ephemeral port with its own data folder, and a small HTTP client."""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from kelva_dev.app import App, Options  # noqa: E402
from kelva_dev.server import Server  # noqa: E402

API_TOKEN = object()  # "use the backend's API token"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN_PY = os.path.join(HERE, "run.py")
# Debian's interpreter when it is there: the shell starts run.py with it.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class Answer:
    def __init__(self, status, headers, raw):
        self.status = status
        self.headers = headers
        self.raw = raw
        try:
            self.json = json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            self.json = None

    @property
    def text(self):
        return self.raw.decode("utf-8", "replace")

    def __repr__(self):
        return f"<{self.status} {self.text[:300]}>"


class Backend:
    def __init__(self, **options):
        self.dir = tempfile.mkdtemp(prefix="kelva-devbackend-test-")
        self.data_dir = os.path.join(self.dir, "data")
        self.options = Options(data_dir=self.data_dir, port=0, **options)
        self._admin_token = None
        self.start()

    def start(self):
        self.server = Server(self.options.host, self.options.port)
        self.options.port = self.server.port
        self.app = App(self.options)
        self.server.attach(self.app)
        self.server.start_background()
        self.port = self.server.port

    def stop(self):
        self.server.stop()
        self.app.close()

    def restart(self):
        self.stop()
        self.options.port = 0
        self.start()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    @property
    def token(self):
        """What requests carry unless told otherwise: the API token in open mode, an
        administrator's sign-in token in sign-in mode."""
        if not self.app.auth_required:
            return self.app.api_token
        if self._admin_token is None:
            self._admin_token = self.login("admin")
        return self._admin_token

    def request(self, method, path, body=None, token=API_TOKEN, headers=None, raw=None):
        """One exchange on a fresh connection. `body` goes as JSON, `raw` as bytes."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        all_headers = {"Content-Type": "application/json"}
        if token is API_TOKEN:
            token = self.token
        if token:
            all_headers["X-Kelva-Token"] = token
        all_headers.update(headers or {})
        payload = (
            raw if raw is not None else (None if body is None else json.dumps(body).encode("utf-8"))
        )
        try:
            conn.request(method, path, body=payload, headers=all_headers)
            resp = conn.getresponse()
            return Answer(resp.status, dict(resp.getheaders()), resp.read())
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.request("GET", "/api" + path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", "/api" + path, body if body is not None else {}, **kw)

    def put(self, path, body=None, **kw):
        return self.request("PUT", "/api" + path, body if body is not None else {}, **kw)

    def delete(self, path, **kw):
        return self.request("DELETE", "/api" + path, **kw)

    def chat(
        self, message, conversation_id="main:__head__", agent_id="", file_ids=(), history=(), **kw
    ):
        return self.post(
            "/chat",
            {
                "message": message,
                "agent_id": agent_id,
                "conversation_id": conversation_id,
                "history": list(history),
                "file_ids": list(file_ids),
            },
            **kw,
        )

    def seed_passwords(self):
        with open(os.path.join(self.data_dir, "seed-accounts.json"), encoding="utf-8") as f:
            return json.load(f)

    def login(self, username):
        password = self.seed_passwords()[username]["password"]
        answer = self.post("/auth/login", {"username": username, "password": password}, token="")
        assert answer.status == 200, answer
        return answer.json["token"]


class BackendCase(unittest.TestCase):
    """One backend for the whole class; tests that change shared state restore it or
    use conversations of their own."""

    backend_options = {}

    @classmethod
    def setUpClass(cls):
        cls.backend = Backend(**cls.backend_options)

    @classmethod
    def tearDownClass(cls):
        cls.backend.close()

    def assertOk(self, answer):
        self.assertTrue(200 <= answer.status < 300, answer)
        self.assertIsNotNone(answer.json, "every 2xx answer is JSON")
        return answer.json

    def assertError(self, answer, status, fragment=""):
        self.assertEqual(answer.status, status, answer)
        self.assertIsInstance(answer.json, dict, answer)
        self.assertIn(fragment, answer.json.get("error", ""))


def raw_exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request)
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data


def open_idle(port, count, pid):
    """Connections that send nothing, opened in small batches so that none is dropped from the
    listen queue; returns once the backend (pid) has stopped taking them."""
    idle = []
    for i in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        idle.append(s)
        if i % 32 == 31:
            time.sleep(0.05)
    files, steady_since = -1, time.monotonic()
    while time.monotonic() - steady_since < 2:
        now = len(os.listdir(f"/proc/{pid}/fd"))
        if now != files:
            files, steady_since = now, time.monotonic()
        time.sleep(0.2)
    return idle


class RunPyCase(unittest.TestCase):
    """run.py started as the shell starts it, with a data folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelva-devbackend-run-")
        self.data = os.path.join(self.dir, "data")
        self.proc = None

    def tearDown(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc is not None:
            self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *args, env=None, limit_files=None):
        """Starts run.py on a free port; (port, what it printed until serving)."""
        if self.proc is not None:
            self.proc.stdout.close()

        def limit():
            import resource

            resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))

        self.proc = subprocess.Popen(
            [PYTHON, RUN_PY, "--backend-only", "--port", "0", "--data", self.data, *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            env={**os.environ, **(env or {})},
            preexec_fn=limit if limit_files else None,
        )
        output = ""
        for line in self.proc.stdout:
            output += line
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            if found:
                return int(found.group(1)), output
        self.fail("run.py ended without serving:\n" + output)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=10)
