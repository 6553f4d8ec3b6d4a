"""Chat replies and their blocks, the confirmation flow, history and uploads."""

import datetime
import os
import threading
import unittest
import uuid

from .support import Backend, BackendCase


def conversation():
    """A conversation of its own for each test, so tests sharing a backend stay apart."""
    return "main:__head__-" + uuid.uuid4().hex[:8]


def blocks_of(reply, kind):
    return [b for b in reply["blocks"] if b["type"] == kind]


def multipart(filename, data, name="file"):
    boundary = "kelvaBoundary" + uuid.uuid4().hex
    head = (
        f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
        "Content-Type: application/octet-stream\r\n\r\n"
    ).encode("utf-8")
    body = head + data + f"\r\n--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


class Replies(BackendCase):
    def test_the_documented_triggers_produce_every_block_shape(self):
        reply = {
            m: self.assertOk(self.backend.chat(m, conversation()))
            for m in (
                "Покажи статусы",
                "Покажи выписку",
                "Покажи реализации",
                "Найди контрагента",
                "Покажи отчёт",
                "Покажи все блоки",
                "Привет",
                "Проведи платежи",
            )
        }

        tones = {b["tone"] for b in blocks_of(reply["Покажи статусы"], "status_banner")}
        self.assertEqual(tones, {"success", "error", "info", "warning"})

        payments = blocks_of(reply["Покажи выписку"], "operations_table")[0]
        self.assertNotIn("columns", payments)
        self.assertEqual(payments["total"]["count"], len(payments["rows"]))
        self.assertTrue({"label", "amount", "currency"} <= set(payments["total"]))
        row_tones = [r.get("status_tone") for r in payments["rows"]]
        self.assertTrue({"success", "error", "info", "warning", None} <= set(row_tones))
        for row in payments["rows"]:
            self.assertTrue({"date", "name", "purpose", "amount", "status"} <= set(row))

        sales = blocks_of(reply["Покажи реализации"], "operations_table")[0]
        self.assertEqual(len(sales["columns"]), 5)
        self.assertNotIn("total", sales)

        cards = blocks_of(reply["Найди контрагента"], "entity_card")
        refs = [c.get("nav_ref") for c in cards]
        self.assertTrue(refs[0].startswith(("http://", "https://")))
        self.assertTrue(refs[1] and not refs[1].startswith("http"))
        self.assertIsNone(refs[2])
        self.assertEqual(cards[2]["tone"], "error")

        report = reply["Покажи отчёт"]
        self.assertIn("```", report["reply"])
        self.assertTrue(blocks_of(report, "code")[0]["text"])

        demo_types = {b["type"] for b in reply["Покажи все блоки"]["blocks"]}
        self.assertEqual(
            demo_types, {"status_banner", "operations_table", "entity_card", "code", "suggestions"}
        )

        chips = blocks_of(reply["Привет"], "suggestions")[0]["items"]
        self.assertTrue(chips and all(isinstance(i, str) for i in chips))

        edge = self.assertOk(self.backend.chat("Крайние случаи", conversation()))
        self.assertEqual(edge["reply"], "")
        self.assertIn("chart", [b["type"] for b in edge["blocks"]])
        self.assertEqual(len(blocks_of(edge, "operations_table")[0]["columns"]), 3)
        self.assertNotIn("rows", blocks_of(edge, "operations_table")[1])

        awkward = blocks_of(
            self.assertOk(self.backend.chat("Неудобная таблица", conversation())),
            "operations_table",
        )
        self.assertEqual([r["name"][0] for r in awkward[0]["rows"]], ["=", "+", "-"])
        self.assertEqual(awkward[0]["total"]["amount"], "1 222 067,89")

        confirmation = blocks_of(reply["Проведи платежи"], "confirmation_request")[0]
        self.assertTrue(
            {"title", "count_word", "count", "amount", "currency", "text"} <= set(confirmation)
        )

    def test_same_message_same_reply(self):
        for message in ("Покажи выписку", "Привет", "Проведи платежи", "Найди контрагента"):
            with self.subTest(message=message):
                first = self.assertOk(self.backend.chat(message, conversation()))
                second = self.assertOk(self.backend.chat(message, conversation()))
                self.assertEqual(first, second)

    def test_executed_by_names_the_agent_that_answered(self):
        cases = [
            ("Покажи выписку", "", "Банк"),
            ("Найди контрагента", "", "Контрагенты"),
            ("Покажи статусы", "", "Kelva AI"),
            ("Покажи зарплату", "", "Kelva AI"),
            ("Покажи выписку", "sales", "Продажи"),
            ("Привет", "reports", "Отчёты"),
        ]
        for message, agent_id, name in cases:
            with self.subTest(message=message, agent_id=agent_id):
                chat = f"main:{agent_id or '__head__'}"
                reply = self.assertOk(self.backend.chat(message, chat, agent_id=agent_id))
                self.assertEqual(reply["executed_by"], name)
                self.assertIsInstance(reply["onec_posted"], bool)

    def test_history_keeps_messages_with_their_moments_files_and_blocks(self):
        conv = conversation()
        body, headers = multipart("Выписка.csv", b"a;b\n1;2\n")
        uploaded = self.assertOk(
            self.backend.request("POST", "/api/upload", raw=body, headers=headers)
        )
        self.assertOk(self.backend.chat("Покажи выписку", conv, file_ids=[uploaded["file_id"]]))
        self.assertOk(self.backend.chat("Привет", conv))
        messages = self.assertOk(self.backend.get("/history/" + conv.replace(":", "%3A")))[
            "messages"
        ]
        self.assertEqual([m["role"] for m in messages], ["user", "assistant", "user", "assistant"])
        self.assertEqual(messages[0]["file_names"], [{"filename": "Выписка.csv", "size": 8}])
        self.assertEqual(messages[2]["file_names"], [])
        self.assertEqual(messages[1]["executed_by"], "Банк")
        self.assertIn("operations_table", [b["type"] for b in messages[1]["blocks"]])
        moments = [
            datetime.datetime.fromisoformat(m["created_at"].replace("Z", "+00:00"))
            for m in messages
        ]
        self.assertEqual(moments, sorted(moments))
        self.assertTrue(all(m.tzinfo is not None for m in moments))

        self.assertEqual(
            self.assertOk(self.backend.delete("/history/" + conv.replace(":", "%3A")))["deleted"], 4
        )
        self.assertEqual(
            self.assertOk(self.backend.get("/history/" + conv.replace(":", "%3A")))["messages"], []
        )
        self.assertEqual(self.assertOk(self.backend.get("/history/never-used"))["messages"], [])

    def test_bad_chat_requests(self):
        base = {
            "message": "Привет",
            "agent_id": "",
            "conversation_id": "main:__head__",
            "history": [],
            "file_ids": [],
        }
        cases = [
            ({**base, "message": "   "}, 400),
            ({k: v for k, v in base.items() if k != "conversation_id"}, 400),
            ({**base, "conversation_id": ""}, 400),
            ({**base, "history": "none"}, 400),
            ({**base, "history": [{"content": "без роли"}]}, 400),
            ({**base, "history": [{"role": "user", "content": 5}]}, 400),
            ({**base, "file_ids": ["no-such-file"]}, 400),
            ({**base, "agent_id": "nobody"}, 404),
            ({**base, "agent_id": "payroll"}, 409),
            ({**base, "extra": 1}, 400),
        ]
        for body, status in cases:
            with self.subTest(body=body):
                self.assertError(self.backend.post("/chat", body), status)
        self.assertError(
            self.backend.post("/chat/confirm", {"conversation_id": "x", "accept": "yes"}), 400
        )
        self.assertError(self.backend.post("/chat/confirm", {"accept": True}), 400)

    def test_a_slow_reply_does_not_hold_up_other_requests(self):
        results = {}
        slow = threading.Thread(
            target=lambda: results.update(slow=self.backend.chat("медленно", conversation()))
        )
        slow.start()
        try:
            for _ in range(3):
                self.assertOk(self.backend.get("/agents"))
            self.assertTrue(
                slow.is_alive(), "other requests were answered while the slow reply was running"
            )
        finally:
            slow.join()
        self.assertOk(results["slow"])


class Confirmation(BackendCase):
    def confirm(self, conv, accept):
        return self.assertOk(
            self.backend.post("/chat/confirm", {"conversation_id": conv, "accept": accept})
        )

    def test_accept_posts_the_pending_documents_once(self):
        conv = conversation()
        prepared = self.assertOk(self.backend.chat("Проведи платежи", conv))
        self.assertIs(prepared["onec_posted"], False)
        posted = self.confirm(conv, True)
        self.assertIs(posted["onec_posted"], True)
        self.assertEqual(posted["executed_by"], prepared["executed_by"])
        self.assertTrue(blocks_of(posted, "operations_table") or blocks_of(posted, "entity_card"))
        again = self.confirm(conv, True)
        self.assertIs(again["onec_posted"], False)
        self.assertIn("Нет документов", again["reply"])
        history = self.assertOk(self.backend.get("/history/" + conv))["messages"]
        self.assertEqual(
            [m["onec_posted"] for m in history if m["role"] == "assistant"], [False, True, False]
        )

    def test_refusal_posts_nothing_and_ends_the_pending_request(self):
        conv = conversation()
        self.assertOk(self.backend.chat("Проведи платежи", conv))
        refused = self.confirm(conv, False)
        self.assertIs(refused["onec_posted"], False)
        self.assertIn("отменено", refused["reply"])
        self.assertIn("Нет документов", self.confirm(conv, True)["reply"])

    def test_pending_request_belongs_to_its_conversation_and_the_newest_wins(self):
        conv, other = conversation(), conversation()
        self.assertOk(self.backend.chat("Проведи платежи", conv))
        self.assertIn("Нет документов", self.confirm(other, True)["reply"])
        self.assertOk(self.backend.chat("Проведи мелкие платежи", conv))
        posted = self.confirm(conv, True)
        self.assertIn("1 документ ", posted["reply"])

    def test_clearing_the_history_drops_the_pending_request(self):
        conv = conversation()
        self.assertOk(self.backend.chat("Проведи платежи", conv))
        self.assertOk(self.backend.delete("/history/" + conv))
        self.assertIs(self.confirm(conv, True)["onec_posted"], False)

    def test_posting_options_decide_whether_to_ask(self):
        cases = [
            ({"auto_post": False}, "Проведи мелкие платежи", False),
            (
                {"auto_post": True, "confirm_large": True, "confirm_threshold": 10000},
                "Проведи мелкие платежи",
                True,
            ),
            (
                {"auto_post": True, "confirm_large": True, "confirm_threshold": 10000},
                "Проведи платежи",
                False,
            ),
            ({"auto_post": True, "confirm_large": False}, "Проведи платежи", True),
        ]
        try:
            for settings, message, posted_at_once in cases:
                with self.subTest(settings=settings, message=message):
                    self.assertOk(self.backend.put("/settings", settings))
                    reply = self.assertOk(self.backend.chat(message, conversation()))
                    self.assertIs(reply["onec_posted"], posted_at_once)
                    self.assertEqual(
                        bool(blocks_of(reply, "confirmation_request")), not posted_at_once
                    )
        finally:
            self.backend.put(
                "/settings",
                {"auto_post": False, "confirm_large": True, "confirm_threshold": 100000},
            )

    def test_user_name_goes_into_the_comment_when_asked(self):
        conv = conversation()
        self.assertOk(self.backend.put("/settings", {"user_in_comment": True}))
        try:
            self.assertOk(self.backend.chat("Проведи платежи", conv))
            card = blocks_of(self.confirm(conv, True), "entity_card")[0]
            self.assertIn("Комментарий", card["subtitle"])
        finally:
            self.backend.put("/settings", {"user_in_comment": False})


class LegacyHistory(BackendCase):
    def test_a_legacy_base_reads_the_bare_chat_history_too(self):
        self.assertOk(self.backend.chat("старое сообщение", "bank", agent_id="bank"))
        self.assertOk(self.backend.chat("новое сообщение", "legacy:bank", agent_id="bank"))
        self.assertOk(self.backend.chat("другая база", "main:bank", agent_id="bank"))
        texts = [
            m["text"] for m in self.assertOk(self.backend.get("/history/legacy%3Abank"))["messages"]
        ]
        self.assertEqual(texts[0::2], ["старое сообщение", "новое сообщение"])
        self.assertEqual(
            len(self.assertOk(self.backend.get("/history/main%3Abank"))["messages"]), 2
        )
        self.assertOk(self.backend.delete("/history/legacy%3Abank"))
        texts = [
            m["text"] for m in self.assertOk(self.backend.get("/history/legacy%3Abank"))["messages"]
        ]
        self.assertEqual(texts[0::2], ["старое сообщение"])
        self.assertOk(self.backend.delete("/history/bank"))
        self.assertEqual(self.assertOk(self.backend.get("/history/legacy%3Abank"))["messages"], [])


class Uploads(BackendCase):
    backend_options = {"upload_limit": 1024}

    def upload(self, filename, data):
        body, headers = multipart(filename, data)
        return self.backend.request("POST", "/api/upload", raw=body, headers=headers)

    def stored_files(self):
        return sorted(os.listdir(os.path.join(self.backend.data_dir, "uploads")))

    def test_file_is_stored_under_a_generated_id(self):
        data = bytes(range(256)) * 2
        answer = self.assertOk(self.upload("../../../Отчёт.XLSX", data))
        self.assertEqual(answer["filename"], "Отчёт.XLSX")
        self.assertEqual(answer["size"], 512)
        self.assertIn(answer["file_id"], self.stored_files())
        with open(os.path.join(self.backend.data_dir, "uploads", answer["file_id"]), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertFalse(os.path.exists(os.path.join(self.backend.dir, "Отчёт.XLSX")))
        second = self.assertOk(self.upload("../../../Отчёт.XLSX", data))
        self.assertNotEqual(second["file_id"], answer["file_id"])

    def test_files_over_the_limit_get_413_and_nothing_is_stored(self):
        before = self.stored_files()
        for size in (1025, 200 * 1024):
            with self.subTest(size=size):
                self.assertError(self.upload("big.bin", b"x" * size), 413, "1 КБ")
        self.assertEqual(self.stored_files(), before)
        self.assertOk(self.upload("exact.bin", b"x" * 1024))

    def test_bad_uploads(self):
        body, headers = multipart("a.txt", b"abc", name="other")
        cases = [
            (body, headers, "file"),
            (b'{"file": "abc"}', {"Content-Type": "application/json"}, "multipart"),
        ]
        for raw, headers, fragment in cases:
            with self.subTest(fragment=fragment):
                answer = self.backend.request("POST", "/api/upload", raw=raw, headers=headers)
                self.assertError(answer, 400, fragment)


class SharedBackendHistory(unittest.TestCase):
    def test_history_survives_a_restart(self):
        backend = Backend()
        try:
            self.assertEqual(backend.chat("Привет", "main:__head__").status, 200)
            backend.restart()
            messages = backend.get("/history/main%3A__head__").json["messages"]
            self.assertEqual([m["text"] for m in messages][:1], ["Привет"])
        finally:
            backend.close()


if __name__ == "__main__":
    unittest.main()
