"""run.py as the shell and the test runners start it, and the built client at /."""

import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from .support import HERE, PYTHON, RUN_PY, Backend, RunPyCase, raw_exchange

HEALTH_REQUEST = b"GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


class RunPy(RunPyCase):
    def test_raw_health_probe_token_file_and_clean_stop(self):
        port, output = self.start()
        answer = raw_exchange(port, HEALTH_REQUEST).decode("utf-8")
        status_line = answer.split("\r\n", 1)[0]
        self.assertIn("200", status_line)
        self.assertEqual(json.loads(answer.split("\r\n\r\n", 1)[1])["auth_required"], False)
        with open(os.path.join(self.data, ".api_token"), encoding="utf-8") as f:
            self.assertGreaterEqual(len(f.read().strip()), 32)
        self.assertIn("admin", output, "seed accounts are announced at first start")
        self.assertEqual(self.stop(), 0)
        with open(os.path.join(self.data, "kelva.log"), encoding="utf-8") as f:
            self.assertIn("остановлен", f.read().splitlines()[-1])

    def test_sign_in_mode_from_the_environment_and_from_the_data_folder(self):
        port, _ = self.start(env={"KELVA_AUTH_REQUIRED": "1"})
        self.assertIn(b'"auth_required": true', raw_exchange(port, HEALTH_REQUEST))
        self.assertEqual(self.stop(), 0)
        with open(os.path.join(self.data, "config.json"), "w", encoding="utf-8") as f:
            json.dump({"auth_required": True}, f)
        port, output = self.start(env={"KELVA_AUTH_REQUIRED": ""})
        self.assertNotIn("admin (admin)", output, "seed passwords are printed only once")
        self.assertIn(b'"auth_required": true', raw_exchange(port, HEALTH_REQUEST))
        self.assertEqual(self.stop(), 0)

    def test_origins_come_from_the_environment(self):
        port, _ = self.start(
            env={"KELVA_DEV_ORIGINS": " kelva://localhost , ,http://localhost:5173"}
        )
        for origin, allowed in (
            ("kelva://localhost", True),
            ("http://localhost:5173", True),
            ("http://x", False),
        ):
            with self.subTest(origin=origin):
                request = (
                    "OPTIONS /api/agents HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                    f"Origin: {origin}\r\nAccess-Control-Request-Method: GET\r\n"
                    "Access-Control-Request-Headers: x-kelva-token,content-type\r\n\r\n"
                ).encode()
                answer = raw_exchange(port, request).decode()
                self.assertEqual(
                    f"Access-Control-Allow-Origin: {origin}" in answer, allowed, answer
                )
        self.assertEqual(self.stop(), 0)

    def test_seeded_history_mixes_every_block_type(self):
        port, _ = self.start("--seed-history", "main:__head__:300", "--seed-history", "__head__:3")
        with open(os.path.join(self.data, ".api_token"), encoding="utf-8") as f:
            token = f.read().strip()
        request = (
            "GET /api/history/main%3A__head__ HTTP/1.0\r\nHost: 127.0.0.1\r\n"
            f"X-Kelva-Token: {token}\r\n\r\n"
        ).encode()
        messages = json.loads(raw_exchange(port, request).split(b"\r\n\r\n", 1)[1])["messages"]
        self.assertEqual(len(messages), 300)
        self.assertEqual(
            [m["created_at"] for m in messages], sorted(m["created_at"] for m in messages)
        )
        kinds = {b["type"] for m in messages for b in m.get("blocks", [])}
        self.assertEqual(
            kinds,
            {
                "status_banner",
                "operations_table",
                "entity_card",
                "code",
                "suggestions",
                "confirmation_request",
            },
        )
        self.assertTrue(any(m.get("onec_posted") for m in messages))
        self.assertTrue(any(m.get("file_names") for m in messages))
        self.assertEqual(self.stop(), 0)

    def test_route_listing_and_slow_reply_setting(self):
        done = subprocess.run(
            [PYTHON, RUN_PY, "--routes"], capture_output=True, text=True, timeout=30
        )
        routes = {(r["method"], r["path"]): r["access"] for r in json.loads(done.stdout)}
        self.assertEqual(routes[("GET", "/api/health")], "public")
        self.assertEqual(routes[("DELETE", "/api/history/{conversation_id}")], "user")
        self.assertEqual(routes[("PUT", "/api/settings")], "admin")
        done = subprocess.run(
            [PYTHON, RUN_PY, "--port", "0", "--data", self.data],
            capture_output=True,
            text=True,
            timeout=30,
            env={**os.environ, "KELVA_SLOW_REPLY_SECONDS": "soon"},
        )
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("KELVA_SLOW_REPLY_SECONDS", done.stderr)
        # The default is 2 s; with 0 a "slow" reply comes at once.
        port, _ = self.start(env={"KELVA_SLOW_REPLY_SECONDS": "0"})
        with open(os.path.join(self.data, ".api_token"), encoding="utf-8") as f:
            token = f.read().strip()
        body = json.dumps({"message": "медленно", "conversation_id": "main:__head__"}).encode()
        request = (
            f"POST /api/chat HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\nX-Kelva-Token: {token}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
        ).encode() + body
        started = time.monotonic()
        self.assertIn(b" 200 ", raw_exchange(port, request).split(b"\r\n", 1)[0])
        self.assertLess(time.monotonic() - started, 1.5)
        self.assertEqual(self.stop(), 0)

    def test_bad_arguments_and_a_busy_port_end_with_a_message(self):
        for args in (["--seed-history", "no-count"], ["--seed-history", "main:__head__:x"]):
            with self.subTest(args=args):
                done = subprocess.run(
                    [PYTHON, RUN_PY, "--data", self.data, *args], capture_output=True, text=True
                )
                self.assertEqual(done.returncode, 2)
                self.assertIn("CONVERSATION_ID:COUNT", done.stderr)
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen()
            port = busy.getsockname()[1]
            done = subprocess.run(
                [PYTHON, RUN_PY, "--port", str(port), "--data", self.data],
                capture_output=True,
                text=True,
                timeout=30,
            )
        self.assertEqual(done.returncode, 1)
        self.assertIn(str(port), done.stderr)


class BuiltClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dist = tempfile.mkdtemp(prefix="kelva-dist-")
        os.makedirs(os.path.join(cls.dist, "assets"))
        with open(os.path.join(cls.dist, "index.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><title>Kelva — 1С-ассистент</title>")
        with open(os.path.join(cls.dist, "assets", "index-abc.js"), "w", encoding="utf-8") as f:
            f.write("console.log(1)")
        with open(
            os.path.join(os.path.dirname(cls.dist), "outside.txt"), "w", encoding="utf-8"
        ) as f:
            f.write("secret")
        cls.backend = Backend(web_dist=cls.dist)

    @classmethod
    def tearDownClass(cls):
        cls.backend.close()
        shutil.rmtree(cls.dist, ignore_errors=True)
        os.remove(os.path.join(os.path.dirname(cls.dist), "outside.txt"))

    def test_client_files_are_served_without_a_token(self):
        cases = [
            ("/", 200, "text/html", "Kelva — 1С-ассистент"),
            ("/?token=abc", 200, "text/html", "Kelva"),
            ("/index.html", 200, "text/html", "Kelva"),
            ("/assets/index-abc.js", 200, "text/javascript", "console.log"),
            ("/settings", 200, "text/html", "Kelva"),
            ("/assets/missing.js", 404, "application/json", ""),
            ("/../outside.txt", 404, "application/json", ""),
            ("/%2e%2e/outside.txt", 404, "application/json", ""),
            ("/assets/..%2f..%2foutside.txt", 404, "application/json", ""),
        ]
        for path, status, content_type, fragment in cases:
            with self.subTest(path=path):
                answer = self.backend.request("GET", path, token="")
                self.assertEqual(answer.status, status, answer)
                self.assertTrue(answer.headers["Content-Type"].startswith(content_type))
                self.assertIn(fragment, answer.text)
                self.assertNotIn("secret", answer.text)

    def test_client_files_carry_the_policy_of_the_shell_s_embedded_copy(self):
        header = os.path.join(HERE, "..", "web", "shell", "src", "host", "embedded_client.h")
        with open(header, encoding="utf-8") as f:
            declared = re.search(
                r"kClientContentSecurityPolicy =\s*((?:\s*\"[^\"]*\")+);", f.read()
            )
        shell_policy = "".join(re.findall(r'"([^"]*)"', declared.group(1)))
        self.assertIn("connect-src 'self'", shell_policy)
        for path in ("/", "/settings", "/assets/index-abc.js"):
            with self.subTest(path=path):
                policy = self.backend.request("GET", path, token="").headers.get(
                    "Content-Security-Policy", ""
                )
                self.assertEqual(policy, shell_policy + "; frame-ancestors 'none'")

    def test_api_stays_under_api(self):
        self.assertEqual(self.backend.request("POST", "/", body={}).status, 404)
        self.assertEqual(self.backend.request("GET", "/api/nothing-here").status, 404)
        self.assertEqual(self.backend.request("DELETE", "/api/chat").status, 405)


if __name__ == "__main__":
    unittest.main()
