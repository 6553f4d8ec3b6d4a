"""Hostile requests, log lines and file names: one row per kind, each with what must still hold.

After every row the backend still answers, the log holds no traceback, and every log line that
carries hostile text is a whole record of its own (nothing forged). The process-level cases
(a second start, floods of connections and of sign-ins) follow the table.
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import uuid

from .support import PYTHON, RUN_PY, BackendCase, RunPyCase, open_idle, raw_exchange

# The mark of hostile text in the log, the stamp of the records it tries to plant, and how a
# whole record begins.
FORGED = "ПОДДЕЛКА"
FORGED_STAMP = "1999-01-01 00:00:00,000"
RECORD = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[[A-Z]+\] kelva\.[a-z_.]+: ")
# Every line boundary that str.splitlines() knows.
BREAKS = "\r\n\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029"


def forged_lines(breaks=BREAKS):
    """Text that would plant a record after each kind of line boundary."""
    return "".join(f"{b}{FORGED_STAMP} [ERROR] kelva.onec_client: {FORGED}" for b in breaks)


def multipart(filename, data):
    boundary = "kelvaBoundary" + uuid.uuid4().hex
    head = (
        f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="{filename}"\r\n'
        "Content-Type: text/plain\r\n\r\n"
    ).encode("utf-8")
    return head + data + f"\r\n--{boundary}--\r\n".encode(), {
        "Content-Type": f"multipart/form-data; boundary={boundary}"
    }


def raw(backend, request):
    """A hand-written request; the answer's status code."""
    return int(raw_exchange(backend.port, request).split(b" ", 2)[1])


def upload_hostile_name(b):
    # CR and LF cannot travel inside a part's header; every other boundary can.
    body, headers = multipart(f"..\\../x{forged_lines(BREAKS[2:])}\x00.txt", b"data")
    answer = b.request("POST", "/api/upload", raw=body, headers=headers)
    name = answer.json["filename"]
    assert not set(name) & set(BREAKS + "/\\\x00"), name
    return answer


def foreign_chat_for_a_head_only_user(b):
    b.put("/users/user", {"chat_ids": ["__head__"]})
    try:
        token = b.login("user")
        answers = [
            b.chat("Проведи платежи поставщикам", "main:bank", agent_id="", token=token),
            b.chat("Проведи платежи поставщикам", "main:bank", agent_id="__head__", token=token),
        ]
    finally:
        b.put(
            "/users/user", {"chat_ids": ["__head__", "bank", "sales", "counterparties", "reports"]}
        )
    assert [a.status for a in answers] == [403, 403], answers
    assert (
        b.get("/history/main%3Abank").json["messages"] == []
    ), "nothing was written into the other chat"
    return answers[0]


def foreign_agent_in_an_allowed_conversation(b):
    b.put("/users/user", {"chat_ids": ["__head__", "bank"]})
    try:
        token = b.login("user")
        answer = b.chat("Покажи реализации за декабрь", "main:bank", agent_id="sales", token=token)
    finally:
        b.put(
            "/users/user", {"chat_ids": ["__head__", "bank", "sales", "counterparties", "reports"]}
        )
    assert answer.status == 403, answer
    assert b.get("/history/main%3Abank").json["messages"] == [], "no history was written"
    return answer


# what, how it is sent (backend → answer or status), the status it must get
ROWS = [
    (
        "a sign-in name that plants log lines after every kind of line boundary",
        lambda b: b.post(
            "/auth/login", {"username": "x" + forged_lines(), "password": "p"}, token=""
        ),
        401,
    ),
    (
        "a conversation id in a path that plants log lines",
        lambda b: b.delete(
            "/history/main%3Ax" + "".join(f"%{c:02X}" for c in forged_lines().encode())
        ),
        200,
    ),
    (
        "a sign-in name of 100 000 characters",
        lambda b: b.post("/auth/login", {"username": "я" * 100_000, "password": "p"}, token=""),
        401,
    ),
    (
        "a chat message that plants log lines (DEBUG payloads too)",
        lambda b: b.chat("x" + forged_lines(), "main:__head__-hostile"),
        200,
    ),
    *(
        (
            f"a JSON body nested {depth} deep ({shape}) while the log level is DEBUG",
            lambda b, depth=depth, opening=opening, closing=closing: b.request(
                "POST",
                "/api/auth/login",
                raw=(opening * depth + closing * depth).encode(),
                token="",
            ),
            400,
        )
        for depth in (600, 990, 100_000)
        for shape, opening, closing in (("lists", "[", "]"), ("objects", '{"a":', "}"))
    ),
    (
        "a sign-in name with a lone surrogate escape",
        lambda b: b.request(
            "POST", "/api/auth/login", raw=b'{"username": "x\\ud800", "password": "p"}', token=""
        ),
        400,
    ),
    (
        "a chat message with a lone surrogate escape (DEBUG payloads too)",
        lambda b: b.request(
            "POST",
            "/api/chat",
            raw=b'{"message": "\\udfff\\ud83d", "conversation_id": "main:__head__-hostile"}',
        ),
        400,
    ),
    ("a file name with folders, line boundaries and NUL", upload_hostile_name, 200),
    ("a NUL byte in a static path", lambda b: b.request("GET", "/assets/a%00.js", token=""), 400),
    ("a NUL byte in a page path", lambda b: b.request("GET", "/x%00", token=""), 400),
    (
        "a foreign Host (DNS rebinding)",
        lambda b: b.request("GET", "/api/agents", headers={"Host": f"rebind.example:{b.port}"}),
        403,
    ),
    (
        "a foreign Host on a page",
        lambda b: b.request("GET", "/", token="", headers={"Host": "rebind.example"}),
        403,
    ),
    (
        "a cross-site form posting to sign-in (text/plain)",
        lambda b: b.post(
            "/auth/login",
            {"username": "admin", "password": b.seed_passwords()["admin"]["password"]},
            token="",
            headers={"Content-Type": "text/plain"},
        ),
        415,
    ),
    (
        "another chat's conversation through the head assistant",
        foreign_chat_for_a_head_only_user,
        403,
    ),
    (
        "an agent the user may not use, answering in a conversation they may",
        foreign_agent_in_an_allowed_conversation,
        403,
    ),
    (
        "a Content-Length that is no number",
        lambda b: raw(b, b"GET /api/health HTTP/1.1\r\nContent-Length: x\r\n\r\n"),
        400,
    ),
    (
        "a header line that never ends",
        lambda b: raw(b, b"GET / HTTP/1.1\r\nX: " + b"x" * 70_000 + b"\r\n\r\n"),
        431,
    ),
]


class HostileRequests(BackendCase):
    backend_options = {"auth_required": True}

    @classmethod
    def setUpClass(cls):
        cls.dist = tempfile.mkdtemp(prefix="kelva-dist-")
        with open(os.path.join(cls.dist, "index.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><title>Kelva</title>")
        cls.backend_options = {**cls.backend_options, "web_dist": cls.dist}
        super().setUpClass()
        cls.backend.put("/logs/level", {"level": "DEBUG"})

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.dist, ignore_errors=True)

    def log_text(self):
        with open(os.path.join(self.backend.data_dir, "kelva.log"), encoding="utf-8") as f:
            return f.read()

    def test_the_table(self):
        for what, send, status in ROWS:
            with self.subTest(what):
                answer = send(self.backend)
                self.assertEqual(getattr(answer, "status", answer), status, answer)
                self.assertOk(self.backend.get("/health", token=""))
                text = self.log_text()
                self.assertNotIn("Traceback", text)
                served = self.assertOk(self.backend.get("/logs?lines=100000"))["lines"]
                for line in text.splitlines() + served:
                    if FORGED in line:
                        self.assertRegex(
                            line, RECORD, "a line with hostile text is a record of its own"
                        )
                        self.assertFalse(line.startswith(FORGED_STAMP), "no planted record")
                    self.assertLess(len(line), 4000, "user input in the log is capped")

    def test_accepted_hosts_and_bodies(self):
        port = self.backend.port
        for host in (
            f"127.0.0.1:{port}",
            f"localhost:{port}",
            "127.0.0.1",
            "localhost",
            f"LOCALHOST:{port}",
            "LocalHost",
        ):
            with self.subTest(host=host):
                self.assertOk(self.backend.get("/health", token="", headers={"Host": host}))
        self.assertIn(
            b" 200 ", raw_exchange(port, b"GET /api/health HTTP/1.0\r\n\r\n").split(b"\r\n")[0]
        )
        for other in (
            f"127.0.0.1:{port + 1}",
            f"localhost.rebind.example:{port}",
            f"evil@127.0.0.1:{port}",
        ):
            with self.subTest(host=other):
                self.assertEqual(
                    self.backend.get("/health", token="", headers={"Host": other}).status, 403
                )
        for content_type in (
            "application/json",
            "application/json; charset=utf-8",
            "Application/JSON",
        ):
            with self.subTest(content_type=content_type):
                self.assertOk(
                    self.backend.put(
                        "/logs/level", {"level": "DEBUG"}, headers={"Content-Type": content_type}
                    )
                )
        answer = self.backend.post(
            "/chat", {"message": "x"}, headers={"Content-Type": "application/x-www-form-urlencoded"}
        )
        self.assertEqual(answer.status, 415)

    def test_repeated_failed_sign_ins_hold_up_only_that_account(self):
        passwords = self.backend.seed_passwords()

        def login(source, secret, username="user"):
            conn = http.client.HTTPConnection(
                "127.0.0.1", self.backend.port, timeout=30, source_address=(source, 0)
            )
            try:
                body = json.dumps({"username": username, "password": secret})
                conn.request("POST", "/api/auth/login", body, {"Content-Type": "application/json"})
                resp = conn.getresponse()
                return resp.status, resp.getheader("Retry-After"), resp.read()
            finally:
                conn.close()

        # A right password starts the count afresh: four wrong ones on either side stay free.
        statuses = [login("127.0.0.7", "wrong")[0] for _ in range(4)]
        statuses.append(login("127.0.0.7", passwords["user"]["password"])[0])
        statuses += [login("127.0.0.7", "wrong")[0] for _ in range(4)]
        self.assertEqual(statuses, [401] * 4 + [200] + [401] * 4)
        self.assertEqual(login("127.0.0.7", "wrong")[0], 401)
        self.assertEqual(login("127.0.0.7", "wrong")[0], 429)
        status, retry_after, _ = login("127.0.0.7", passwords["user"]["password"])
        self.assertEqual(status, 429, "even the right password waits its turn")
        self.assertGreaterEqual(int(retry_after), 1)
        admin = login("127.0.0.7", passwords["admin"]["password"], "admin")[0]
        self.assertEqual(admin, 200, "an account that was not the target signs in")
        other = login("127.0.0.8", passwords["user"]["password"])[0]
        self.assertEqual(other, 200, "other addresses are not held up")


class HostileProcess(RunPyCase):
    def token(self, data=None):
        with open(os.path.join(data or self.data, ".api_token"), encoding="utf-8") as f:
            return f.read()

    def test_a_second_start_on_a_busy_port_touches_nothing(self):
        port, _ = self.start()
        token = self.token()
        with open(os.path.join(self.data, "kelva.db"), "rb") as f:
            database = f.read()
        fresh = os.path.join(self.dir, "second")
        for data in (self.data, fresh):
            with self.subTest(data=data):
                done = subprocess.run(
                    [PYTHON, RUN_PY, "--port", str(port), "--data", data],
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(str(port), done.stderr)
        self.assertEqual(self.token(), token)
        with open(os.path.join(self.data, "kelva.db"), "rb") as f:
            self.assertEqual(f.read(), database)
        self.assertFalse(os.path.exists(fresh), "no data folder is made before the port is ours")
        request = f"GET /api/agents HTTP/1.0\r\nX-Kelva-Token: {token}\r\n\r\n".encode()
        self.assertIn(b" 200 ", raw_exchange(port, request).split(b"\r\n")[0])

    @unittest.skipUnless(
        sys.platform.startswith("linux"), "file limits and loopback addresses as on Linux"
    )
    def test_idle_connections_neither_exhaust_files_nor_hold_up_health(self):
        port, _ = self.start(limit_files=512)
        idle = []
        try:
            idle = open_idle(port, 600, self.proc.pid)
            # A head that trickles in is cut off, not waited for.
            slow = socket.create_connection(("127.0.0.1", port), timeout=20)
            slow.sendall(b"GET /api/health HTTP/1.1\r\n")
            health = socket.create_connection(("127.0.0.1", port), timeout=20)
            health.sendall(b"GET /api/health HTTP/1.0\r\n\r\n")
            self.assertIn(b" 200 ", health.recv(4096))
            health.close()
            self.assertEqual(slow.recv(4096), b"", "the unfinished head's connection is closed")
            slow.close()
        finally:
            for s in idle:
                s.close()

    @unittest.skipUnless(sys.platform.startswith("linux"), "peak memory read from /proc")
    def test_parallel_sign_ins_keep_memory_bounded(self):
        port, _ = self.start(env={"KELVA_AUTH_REQUIRED": "1"})
        statuses = []

        def login(i):
            conn = http.client.HTTPConnection(
                "127.0.0.1", port, timeout=120, source_address=(f"127.0.1.{i + 1}", 0)
            )
            try:
                conn.request(
                    "POST",
                    "/api/auth/login",
                    '{"username": "admin", "password": "x"}',
                    {"Content-Type": "application/json"},
                )
                statuses.append(conn.getresponse().status)
            finally:
                conn.close()

        threads = [threading.Thread(target=login, args=(i,)) for i in range(60)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(statuses, [401] * 60)
        with open(f"/proc/{self.proc.pid}/status", encoding="utf-8") as f:
            peak_mb = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) // 1024
        # One check holds about 16 MiB; unbounded, 60 at once pass 500 MB.
        self.assertLess(peak_mb, 250)


if __name__ == "__main__":
    unittest.main()
