"""Settings, agents, 1С profiles and users: partial updates, write-only secrets, 404/409,
bad input."""

import json
import os
import sqlite3
import unittest

from kelva_dev.seed import DEFAULT_HEAD_PROMPT

from .support import BackendCase

KEY = "sk-test-0123456789abcdefXYZ"


class Settings(BackendCase):
    def settings(self):
        return self.assertOk(self.backend.get("/settings"))

    def test_record_carries_every_field_the_screen_reads(self):
        record = self.settings()
        for field in (
            "default_provider",
            "head_agent_provider",
            "head_agent_model",
            "auto_post",
            "confirm_large",
            "confirm_threshold",
            "user_in_comment",
            "head_system_prompt",
        ):
            self.assertIn(field, record)
        for provider in ("gemini", "openai", "anthropic", "openrouter"):
            self.assertIn(f"{provider}_model", record)
            self.assertIs(type(record[f"{provider}_api_key_set"]), bool)
            self.assertIsInstance(record[f"{provider}_api_key_hint"], str)
            self.assertNotIn(f"{provider}_api_key", record)

    def test_update_changes_only_the_members_of_the_body(self):
        shapes = [
            {"auto_post": True},
            {"confirm_threshold": 2500.5},
            {"head_system_prompt": "Новый промпт"},
            {
                "default_provider": "openai",
                "head_agent_provider": "anthropic",
                "head_agent_model": "m",
                "openai_model": "x",
            },
        ]
        for body in shapes:
            with self.subTest(body=body):
                before = self.settings()
                after = self.assertOk(self.backend.put("/settings", body))
                self.assertEqual(after, self.settings())
                self.assertEqual(after, {**before, **body})

    def test_api_keys_are_write_only(self):
        self.assertOk(self.backend.put("/settings", {"openrouter_api_key": KEY}))
        for answer in (
            self.backend.get("/settings"),
            self.backend.put("/settings", {"auto_post": False}),
        ):
            self.assertNotIn(KEY, answer.text)
            self.assertNotIn(KEY[4:-4], answer.text)
            record = self.assertOk(answer)
            self.assertIs(record["openrouter_api_key_set"], True)
            self.assertTrue(record["openrouter_api_key_hint"])
            self.assertIs(record["gemini_api_key_set"], False)
        # The answer of a test names the key only by its hint.
        self.assertOk(self.backend.put("/settings", {"default_provider": "openrouter"}))
        test = self.assertOk(self.backend.post("/settings/test-llm"))
        self.assertIs(test["ok"], True)
        self.assertNotIn(KEY, json.dumps(test))
        self.assertOk(self.backend.put("/settings", {"openrouter_api_key": ""}))
        self.assertIs(self.settings()["openrouter_api_key_set"], False)
        self.assertIs(self.assertOk(self.backend.post("/settings/test-llm"))["ok"], False)
        self.assertOk(self.backend.put("/settings", {"default_provider": "gemini"}))

    def test_bad_bodies_are_refused_and_change_nothing(self):
        cases = [
            (b"{not json", "JSON"),
            (b"[1, 2]", "объектом"),
            (b'{"auto_post": "yes"}', "auto_post"),
            (b'{"confirm_threshold": true}', "confirm_threshold"),
            (b'{"confirm_threshold": -1}', "confirm_threshold"),
            (b'{"default_provider": "other"}', "default_provider"),
            (b'{"head_agent_provider": null}', "head_agent_provider"),
            (b'{"gemini_api_key": 42}', "gemini_api_key"),
            (b'{"auto_post": true, "gemini_api_key_set": true}', "gemini_api_key_set"),
            (b"\xff\xfe", "UTF-8"),
            (b'{"confirm_threshold": 1' + b"0" * 400 + b"}", "confirm_threshold"),
            (b'{"confirm_threshold": 1e999}', "confirm_threshold"),
            (b"[" * 100000 + b"]" * 100000, "JSON"),
        ]
        before = self.settings()
        for raw, fragment in cases:
            with self.subTest(raw=raw):
                self.assertError(
                    self.backend.request("PUT", "/api/settings", raw=raw), 400, fragment
                )
        self.assertEqual(self.settings(), before)

    def test_head_prompt_reset_restores_the_default(self):
        self.assertOk(self.backend.put("/settings", {"head_system_prompt": "временный"}))
        self.assertEqual(self.assertOk(self.backend.post("/settings/reset-head-prompt")), {})
        self.assertEqual(self.settings()["head_system_prompt"], DEFAULT_HEAD_PROMPT)

    def test_onec_check_reports_the_active_base(self):
        answer = self.assertOk(self.backend.post("/settings/test-onec"))
        self.assertIs(answer["ok"], True)
        self.assertIn("Бухгалтерия (демо)", answer["message"])


class Agents(BackendCase):
    def test_roster_has_enabled_and_disabled_agents_with_actions(self):
        agents = self.assertOk(self.backend.get("/agents"))
        self.assertGreaterEqual(len(agents), 4)
        self.assertEqual([a for a in agents if not a["enabled"]][0]["id"], "payroll")
        for agent in agents:
            self.assertTrue(
                {"id", "name", "description", "enabled", "url_path", "actions"} <= set(agent)
            )
            self.assertTrue(agent["actions"])
            for action in agent["actions"]:
                self.assertEqual(set(action), {"name", "kind", "url_path"})
        # Records without provider, model or prompt exist: the client must cope with them.
        self.assertTrue(any("provider" not in a for a in agents))
        self.assertTrue(any("system_prompt" not in a for a in agents))

    def test_update_changes_the_six_editable_fields_only(self):
        body = {
            "name": "Банк и касса",
            "description": "Новое описание",
            "provider": "inherit",
            "model": "",
            "system_prompt": "",
            "url_path": "/agents/bank2",
        }
        before = next(a for a in self.assertOk(self.backend.get("/agents")) if a["id"] == "bank")
        self.assertOk(self.backend.put("/agents/bank", body))
        after = next(a for a in self.assertOk(self.backend.get("/agents")) if a["id"] == "bank")
        self.assertEqual({k: after[k] for k in body}, body)
        self.assertEqual(
            (after["enabled"], after["actions"]), (before["enabled"], before["actions"])
        )
        reply = self.assertOk(self.backend.chat("Покажи выписку", "main:__head__:rename"))
        self.assertEqual(reply["executed_by"], "Банк и касса")
        restore = {k: before.get(k, "") for k in body}
        restore["provider"] = before.get("provider", "inherit")
        self.assertOk(self.backend.put("/agents/bank", restore))

    def test_update_refusals(self):
        cases = [
            ("/agents/nobody", {"name": "x"}, 404),
            ("/agents/bank", {"enabled": False}, 400),
            ("/agents/bank", {"actions": []}, 400),
            ("/agents/bank", {"provider": "other"}, 400),
            ("/agents/bank", {"name": "   "}, 400),
            ("/agents/bank", {"model": None}, 400),
        ]
        for path, body, status in cases:
            with self.subTest(path=path, body=body):
                self.assertError(self.backend.put(path, body), status)
        self.assertTrue(
            next(a for a in self.assertOk(self.backend.get("/agents")) if a["id"] == "bank")[
                "enabled"
            ]
        )

    def test_post_format_check(self):
        cases = [
            ("{date} {counterparty}: {amount}", True),
            ("Оплата {number} от {date}", True),
            ("", False),
            ("{date", False),
            ("{unknown}", False),
        ]
        for text, ok in cases:
            with self.subTest(text=text):
                answer = self.assertOk(
                    self.backend.post("/agents/validate-post-format", {"post_format": text})
                )
                self.assertIs(answer["ok"], ok)
                self.assertTrue(answer["message"])
        self.assertError(self.backend.post("/agents/validate-post-format", {"post_format": 1}), 400)


class Profiles(BackendCase):
    def profiles(self):
        return self.assertOk(self.backend.get("/onec-profiles"))

    def stored_password(self, profile_id):
        db = sqlite3.connect(os.path.join(self.backend.data_dir, "kelva.db"))
        try:
            return db.execute("SELECT password FROM profiles WHERE id=?", (profile_id,)).fetchone()[
                0
            ]
        finally:
            db.close()

    def test_list_shape(self):
        answer = self.profiles()
        self.assertEqual(answer["active_profile_id"], "main")
        for profile in answer["profiles"]:
            self.assertEqual(
                set(profile),
                {
                    "id",
                    "name",
                    "base_url",
                    "login",
                    "password_set",
                    "verify_ssl",
                    "timeout",
                    "legacy",
                },
            )
        self.assertTrue(any(p["legacy"] for p in answer["profiles"]))

    def test_create_update_and_delete_with_a_write_only_password(self):
        body = {
            "name": "",
            "base_url": "https://h/b/hs/kelva",
            "login": "u",
            "verify_ssl": True,
            "timeout": 120,
            "password": "  s3cret  ",
        }
        created = self.assertOk(self.backend.post("/onec-profiles", body))
        pid = created["id"]
        self.assertTrue(pid)
        self.assertNotIn("s3cret", json.dumps(self.profiles()))
        listed = [p for p in self.profiles()["profiles"] if p["id"] == pid][0]
        self.assertEqual(listed["password_set"], True)
        self.assertEqual(self.stored_password(pid), "s3cret")
        self.assertEqual(self.profiles()["profiles"][-1]["id"], pid, "new profiles go to the end")

        self.assertOk(
            self.backend.put(
                f"/onec-profiles/{pid}", {"name": "Филиал", "login": "u2", "timeout": 30}
            )
        )
        listed = [p for p in self.profiles()["profiles"] if p["id"] == pid][0]
        self.assertEqual(
            (listed["name"], listed["login"], listed["timeout"], listed["password_set"]),
            ("Филиал", "u2", 30, True),
        )
        self.assertEqual(self.stored_password(pid), "s3cret")

        test = self.assertOk(self.backend.post(f"/onec-profiles/{pid}/test"))
        self.assertIs(test["ok"], True)
        self.assertOk(self.backend.put(f"/onec-profiles/{pid}", {"password": ""}))
        self.assertIs(self.assertOk(self.backend.post(f"/onec-profiles/{pid}/test"))["ok"], False)

        self.assertEqual(self.assertOk(self.backend.delete(f"/onec-profiles/{pid}")), {})
        self.assertNotIn(pid, [p["id"] for p in self.profiles()["profiles"]])

    def stored_url(self, profile_id):
        return self.backend.app.store.profile(profile_id, with_password=True)["base_url"]

    def test_credentials_inside_the_address_are_hidden_and_kept_on_save(self):
        secret = "Pa55w0rd"
        real = f"https://kelva:{secret}@h.example/buh/hs/kelva"
        shown = "https://***@h.example/buh/hs/kelva"
        self.assertOk(self.backend.put("/logs/level", {"level": "DEBUG"}))
        body = {"name": "С паролем в адресе", "base_url": real, "login": "kelva", "password": "p"}
        created = self.assertOk(self.backend.post("/onec-profiles", body))
        pid = created["id"]
        try:
            self.assertEqual(created["base_url"], shown)
            listed = [p for p in self.profiles()["profiles"] if p["id"] == pid][0]
            self.assertEqual(listed["base_url"], shown)
            check = self.assertOk(self.backend.post(f"/onec-profiles/{pid}/test"))
            self.assertNotIn(secret, json.dumps(check))
            # What the form sends back on save, and what is kept.
            for sent, kept in (
                (shown, real),
                (
                    "https://***@other.example/buh/hs/kelva",
                    real.replace("h.example", "other.example"),
                ),
                ("https://h2.example/buh/hs/kelva", "https://h2.example/buh/hs/kelva"),
                (real, real),
            ):
                with self.subTest(sent=sent):
                    form = {"name": listed["name"], "base_url": sent, "login": "kelva"}
                    answer = self.assertOk(self.backend.put(f"/onec-profiles/{pid}", form))
                    self.assertEqual(self.stored_url(pid), kept)
                    self.assertNotIn(secret, json.dumps(answer))
            self.assertOk(self.backend.post(f"/onec-profiles/{pid}/activate"))
            reply = self.assertOk(self.backend.chat("Найди контрагента по ИНН", f"{pid}:__head__"))
            links = [
                b["nav_ref"] for b in reply["blocks"] if b.get("nav_ref", "").startswith("http")
            ]
            self.assertEqual(links[0].split("/#")[0], "https://h.example/buh")
            self.assertNotIn(secret, json.dumps(reply))
            lines = self.assertOk(self.backend.get("/logs?lines=100000"))["lines"]
            self.assertTrue(any("https://***@h.example" in line for line in lines))
            self.assertFalse([line for line in lines if secret in line])
        finally:
            self.assertOk(self.backend.post("/onec-profiles/main/activate"))
            self.assertOk(self.backend.delete(f"/onec-profiles/{pid}"))
            self.assertOk(self.backend.put("/logs/level", {"level": "INFO"}))

    def test_the_active_profile_cannot_be_deleted(self):
        self.assertError(self.backend.delete("/onec-profiles/main"), 409)
        self.assertIn("main", [p["id"] for p in self.profiles()["profiles"]])
        self.assertOk(self.backend.post("/onec-profiles/legacy/activate"))
        try:
            self.assertEqual(self.profiles()["active_profile_id"], "legacy")
            self.assertError(self.backend.delete("/onec-profiles/legacy"), 409)
        finally:
            self.assertOk(self.backend.post("/onec-profiles/main/activate"))

    def test_unknown_ids_and_bad_bodies(self):
        cases = [
            ("PUT", "/onec-profiles/nope", {"name": "x"}, 404),
            ("DELETE", "/onec-profiles/nope", None, 404),
            ("POST", "/onec-profiles/nope/activate", {}, 404),
            ("POST", "/onec-profiles/nope/test", {}, 404),
            ("POST", "/onec-profiles", {"name": "x", "base_url": "ftp://h"}, 400),
            ("POST", "/onec-profiles", {"name": "x"}, 400),
            ("POST", "/onec-profiles", {"base_url": "http://h", "timeout": "120"}, 400),
            ("POST", "/onec-profiles", {"base_url": "http://h", "timeout": 0}, 400),
            ("POST", "/onec-profiles", {"base_url": "http://h", "id": "mine"}, 400),
            ("PUT", "/onec-profiles/main", {"verify_ssl": "no"}, 400),
        ]
        before = self.profiles()
        for method, path, body, status in cases:
            with self.subTest(method=method, path=path, body=body):
                self.assertError(self.backend.request(method, "/api" + path, body=body), status)
        self.assertEqual(self.profiles(), before)

    def test_ids_reach_the_endpoint_decoded(self):
        created = self.assertOk(self.backend.post("/onec-profiles", {"base_url": "http://h"}))
        pid = created["id"]
        self.assertOk(
            self.backend.put(
                "/onec-profiles/" + pid.replace("-", "%2D"), {"name": "закодированный"}
            )
        )
        self.assertEqual(
            [p["name"] for p in self.profiles()["profiles"] if p["id"] == pid], ["закодированный"]
        )
        self.assertError(self.backend.delete("/onec-profiles/a%2Fb%20c"), 404)
        self.assertOk(self.backend.delete(f"/onec-profiles/{pid}"))


class Users(BackendCase):
    def users(self):
        return self.assertOk(self.backend.get("/users"))

    def test_create_update_delete(self):
        created = self.assertOk(
            self.backend.post("/users", {"name": " Анна ", "chat_ids": ["__head__", "gone"]})
        )
        uid = created["id"]
        self.assertEqual(
            self.users()[-1], {"id": uid, "name": " Анна ", "chat_ids": ["__head__", "gone"]}
        )
        self.assertOk(
            self.backend.put(f"/users/{uid}", {"name": "Анна", "chat_ids": ["gone", "bank"]})
        )
        self.assertEqual(self.users()[-1]["chat_ids"], ["gone", "bank"])
        self.assertEqual(self.assertOk(self.backend.delete(f"/users/{uid}")), {})
        self.assertNotIn(uid, [u["id"] for u in self.users()])

    def test_refusals(self):
        cases = [
            ("POST", "/users", {"name": "  "}, 400),
            ("POST", "/users", {"chat_ids": []}, 400),
            ("POST", "/users", {"name": "x", "chat_ids": "bank"}, 400),
            ("POST", "/users", {"name": "x", "chat_ids": [1]}, 400),
            ("POST", "/users", {"name": "x", "role": "admin"}, 400),
            ("PUT", "/users/nobody", {"name": "x"}, 404),
            ("DELETE", "/users/nobody", None, 404),
        ]
        before = self.users()
        for method, path, body, status in cases:
            with self.subTest(method=method, path=path, body=body):
                self.assertError(self.backend.request(method, "/api" + path, body=body), status)
        self.assertEqual(self.users(), before)


if __name__ == "__main__":
    unittest.main()
