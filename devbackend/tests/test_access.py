"""Tokens, sign-in, roles and CORS."""

import os
import sqlite3
import stat
import unittest

from kelva_dev import endpoints
from kelva_dev.app import auth_required_from

from .support import Backend, BackendCase

# One concrete path per route: ids are filled with real ones where the route needs them.
SAMPLE_IDS = {
    "agents": "bank",
    "onec-profiles": "main",
    "users": "user",
    "history": "main%3A__head__",
}


def sample_paths():
    for route in endpoints.ROUTES:
        parts = [SAMPLE_IDS[route.segments[0]] if p.startswith("{") else p for p in route.segments]
        yield route.method, "/api/" + "/".join(parts), route.access


class OpenModeTokens(BackendCase):
    def test_every_endpoint_but_health_and_login_needs_the_token(self):
        for method, path, access in sample_paths():
            for token in ("", "wrong-token", self.backend.token + "x"):
                with self.subTest(method=method, path=path, token=token):
                    answer = self.backend.request(method, path, body={}, token=token)
                    if access is endpoints.Access.PUBLIC:
                        self.assertNotEqual(answer.status, 401, answer)
                    else:
                        self.assertError(answer, 401, "X-Kelva-Token")

    def test_health_answers_without_a_token_and_reports_open_mode(self):
        answer = self.backend.get("/health", token="")
        self.assertEqual(self.assertOk(answer)["auth_required"], False)

    def test_token_file_is_private_and_renewed_at_every_start(self):
        path = os.path.join(self.backend.data_dir, ".api_token")
        with open(path, encoding="utf-8") as f:
            first = f.read().strip()
        self.assertEqual(first, self.backend.token)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.backend.restart()
        with open(path, encoding="utf-8") as f:
            second = f.read().strip()
        self.assertNotEqual(first, second)
        self.assertEqual(self.backend.get("/agents", token=first).status, 401)
        self.assertOk(self.backend.get("/agents", token=second))

    def test_sign_in_is_refused_in_open_mode(self):
        passwords = self.backend.seed_passwords()
        answer = self.backend.post(
            "/auth/login", {"username": "admin", "password": passwords["admin"]["password"]}
        )
        self.assertError(answer, 400, "без входа")


class SignInMode(BackendCase):
    backend_options = {"auth_required": True}

    def test_health_reports_sign_in_mode(self):
        self.assertIs(self.assertOk(self.backend.get("/health", token=""))["auth_required"], True)

    def test_seed_accounts_sign_in_with_their_generated_passwords(self):
        passwords = self.backend.seed_passwords()
        expected = {"admin": ("admin", True), "user": ("user", False)}
        for username, (role, can_post) in expected.items():
            with self.subTest(username=username):
                answer = self.backend.post(
                    "/auth/login",
                    {"username": username, "password": passwords[username]["password"]},
                    token="",
                )
                body = self.assertOk(answer)
                self.assertTrue(body["token"])
                self.assertEqual(body["user"]["role"], role)
                self.assertIs(body["user"]["can_post"], can_post)
                self.assertTrue(body["user"]["name"])
                me = self.assertOk(self.backend.get("/auth/me", token=body["token"]))
                self.assertEqual(me["user"]["username"], username)

    def test_wrong_credentials_are_refused(self):
        password = self.backend.seed_passwords()["admin"]["password"]
        cases = [
            ({"username": "admin", "password": password + "x"}, 401),
            ({"username": "nobody", "password": password}, 401),
            ({"username": "admin", "password": ""}, 401),
            ({"username": "admin"}, 400),
            ({"username": "admin", "password": 12345}, 400),
        ]
        for body, status in cases:
            with self.subTest(body=body):
                self.assertEqual(self.backend.post("/auth/login", body, token="").status, status)

    def test_passwords_are_stored_only_as_salted_hashes(self):
        passwords = self.backend.seed_passwords()
        db = sqlite3.connect(os.path.join(self.backend.data_dir, "kelva.db"))
        try:
            hashes = dict(
                db.execute("SELECT username, password_hash FROM users WHERE username IS NOT NULL")
            )
            dump = "\n".join(db.iterdump())
        finally:
            db.close()
        for username, entry in passwords.items():
            self.assertNotIn(entry["password"], dump)
            self.assertTrue(hashes[username].startswith("scrypt$"))
        self.assertEqual(
            stat.S_IMODE(
                os.stat(os.path.join(self.backend.data_dir, "seed-accounts.json")).st_mode
            ),
            0o600,
        )

    def test_logout_invalidates_only_that_token(self):
        first = self.backend.login("user")
        second = self.backend.login("user")
        self.assertOk(self.backend.post("/auth/logout", token=first))
        self.assertEqual(self.backend.get("/agents", token=first).status, 401)
        self.assertEqual(self.backend.get("/auth/me", token=first).status, 401)
        self.assertOk(self.backend.get("/agents", token=second))

    def test_the_api_token_is_refused_in_sign_in_mode(self):
        api_token = self.backend.app.api_token
        for method, path in (
            ("GET", "/api/settings"),
            ("GET", "/api/agents"),
            ("GET", "/api/auth/me"),
            ("POST", "/api/auth/logout"),
            ("POST", "/api/chat"),
        ):
            with self.subTest(method=method, path=path):
                self.assertError(self.backend.request(method, path, body={}, token=api_token), 401)
        self.assertOk(self.backend.get("/health", token=api_token))
        self.assertOk(self.backend.get("/settings"))

    def test_a_user_who_is_no_administrator_gets_403_on_administration(self):
        token = self.backend.login("user")
        denied = [
            ("GET", "/api/settings"),
            ("PUT", "/api/settings"),
            ("POST", "/api/settings/test-llm"),
            ("PUT", "/api/agents/bank"),
            ("POST", "/api/onec-profiles"),
            ("DELETE", "/api/onec-profiles/legacy"),
            ("GET", "/api/users"),
            ("DELETE", "/api/users/admin"),
            ("GET", "/api/logs?lines=5"),
            ("PUT", "/api/logs/level"),
            ("DELETE", "/api/logs"),
        ]
        for method, path in denied:
            with self.subTest(method=method, path=path):
                self.assertError(self.backend.request(method, path, body={}, token=token), 403)
        self.assertOk(self.backend.get("/onec-profiles", token=token))
        self.assertOk(self.backend.get("/history/main%3A__head__", token=token))

    def test_a_user_sees_and_uses_only_the_chats_allowed_to_them(self):
        token = self.backend.login("user")
        self.assertOk(self.backend.put("/users/user", {"chat_ids": ["__head__", "bank"]}))
        try:
            ids = [a["id"] for a in self.assertOk(self.backend.get("/agents", token=token))]
            self.assertEqual(ids, ["bank"])
            self.assertOk(self.backend.chat("привет", "main:bank", agent_id="bank", token=token))
            self.assertError(
                self.backend.chat("привет", "main:sales", agent_id="sales", token=token), 403
            )
            self.assertError(self.backend.get("/history/main%3Asales", token=token), 403)
            admin = self.backend.login("admin")
            self.assertEqual(len(self.assertOk(self.backend.get("/agents", token=admin))), 5)
        finally:
            self.backend.put(
                "/users/user",
                {"chat_ids": ["__head__", "bank", "sales", "counterparties", "reports"]},
            )

    def test_posting_needs_the_posting_right(self):
        token = self.backend.login("user")
        prepared = self.assertOk(self.backend.chat("Проведи платежи", "main:__head__", token=token))
        self.assertIn("confirmation_request", [b["type"] for b in prepared["blocks"]])
        answer = self.backend.post(
            "/chat/confirm", {"conversation_id": "main:__head__", "accept": True}, token=token
        )
        self.assertError(answer, 403, "Нет права")
        refused = self.assertOk(
            self.backend.post(
                "/chat/confirm", {"conversation_id": "main:__head__", "accept": False}, token=token
            )
        )
        self.assertIs(refused["onec_posted"], False)

    def test_the_last_administrator_who_can_sign_in_cannot_be_deleted(self):
        self.assertError(self.backend.delete("/users/admin"), 409, "администратора")
        self.assertIn("admin", [u["id"] for u in self.assertOk(self.backend.get("/users"))])

    def test_a_deleted_user_can_no_longer_use_their_token(self):
        backend = Backend(auth_required=True)
        try:
            token = backend.login("user")
            self.assertOk(backend.get("/agents", token=token))
            self.assertOk(backend.delete("/users/user"))
            self.assertEqual(backend.get("/agents", token=token).status, 401)
        finally:
            backend.close()

    def test_seed_accounts_are_created_once(self):
        before = self.backend.seed_passwords()
        self.backend.restart()
        self.assertEqual(self.backend.seed_passwords(), before)
        self.assertTrue(self.backend.login("admin"))


class SignInSwitch(unittest.TestCase):
    def test_environment_overrides_the_data_folder_setting(self):
        cases = [
            (None, {}, False),
            (None, {"auth_required": True}, True),
            ("1", {}, True),
            ("0", {"auth_required": True}, False),
            ("", {"auth_required": True}, True),
        ]
        for env, config, expected in cases:
            with self.subTest(env=env, config=config):
                self.assertIs(auth_required_from(env, config), expected)


class Cors(BackendCase):
    backend_options = {"origins": ["kelva://localhost", "http://localhost:5173"]}

    def preflight(self, origin, method="PUT", headers="x-kelva-token,content-type"):
        return self.backend.request(
            "OPTIONS",
            "/api/settings",
            token="",
            headers={
                "Origin": origin,
                "Access-Control-Request-Method": method,
                "Access-Control-Request-Headers": headers,
            },
        )

    def test_preflight_from_a_listed_origin_allows_the_token_header_and_json(self):
        for origin in ("kelva://localhost", "http://localhost:5173"):
            for method in ("GET", "POST", "PUT", "DELETE"):
                with self.subTest(origin=origin, method=method):
                    answer = self.preflight(origin, method)
                    self.assertOk(answer)
                    self.assertEqual(answer.headers["Access-Control-Allow-Origin"], origin)
                    allowed_methods = answer.headers["Access-Control-Allow-Methods"]
                    self.assertEqual(
                        {m.strip() for m in allowed_methods.split(",")},
                        {"GET", "POST", "PUT", "DELETE"},
                    )
                    allowed = {
                        h.strip().lower()
                        for h in answer.headers["Access-Control-Allow-Headers"].split(",")
                    }
                    self.assertEqual(allowed, {"x-kelva-token", "content-type"})

    def test_preflight_is_refused_for_other_origins_methods_and_headers(self):
        cases = [
            ("http://evil.example", "PUT", "x-kelva-token"),
            ("http://localhost:5174", "GET", "x-kelva-token"),
            ("kelva://localhost", "PATCH", "x-kelva-token"),
            ("kelva://localhost", "PUT", "x-kelva-token,authorization"),
        ]
        for origin, method, headers in cases:
            with self.subTest(origin=origin, method=method, headers=headers):
                answer = self.preflight(origin, method, headers)
                self.assertEqual(answer.status, 403)
                if origin not in self.backend.app.origins:
                    self.assertNotIn("Access-Control-Allow-Origin", answer.headers)

    def test_answers_name_only_a_listed_origin(self):
        ok = self.backend.get("/agents", headers={"Origin": "http://localhost:5173"})
        self.assertEqual(ok.headers["Access-Control-Allow-Origin"], "http://localhost:5173")
        refused = self.backend.get("/agents", token="", headers={"Origin": "kelva://localhost"})
        self.assertEqual(refused.status, 401)
        self.assertEqual(refused.headers["Access-Control-Allow-Origin"], "kelva://localhost")
        other = self.backend.get("/agents", headers={"Origin": "http://evil.example"})
        self.assertNotIn("Access-Control-Allow-Origin", other.headers)


if __name__ == "__main__":
    unittest.main()
