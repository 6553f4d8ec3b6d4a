"""The log file as the journal screen reads it."""

import json
import os
import re
import shutil
import tempfile
import unittest

from kelva_dev.journal import DATA_DEPTH_LIMIT, mask
from kelva_dev.journal import Journal as JournalFile

from .support import BackendCase

# How the journal screen finds a line's level and logger name.
LOG_LINE_PATTERN = re.compile(r"\[[A-Z]+\]\s+([A-Za-z0-9_.]+):")
MARKERS = ("payload:", "response:", "raw:")
SECRET = "sk-journal-secret-0123456789"


def payload_of(line):
    """The JSON a line carries after one of the markers, as the screen parses it, or None."""
    for marker in MARKERS:
        at = line.find(marker)
        if at < 0:
            continue
        rest = line[at + len(marker) :]
        starts = [i for i in (rest.find("{"), rest.find("[")) if i >= 0]
        if not starts:
            continue
        try:
            return json.loads(rest[min(starts) :].strip())
        except ValueError:
            continue
    return None


class Journal(BackendCase):
    def logs(self, query="?lines=500"):
        return self.assertOk(self.backend.get("/logs" + query))

    def set_level(self, level):
        self.assertOk(self.backend.put("/logs/level", {"level": level}))

    def test_lines_carry_levels_and_the_logger_names_of_every_source(self):
        self.assertOk(self.backend.chat("Покажи выписку", "main:__head__"))
        self.assertOk(self.backend.chat("Привет", "main:__head__"))
        self.assertOk(self.backend.post("/settings/test-onec"))
        self.assertOk(self.backend.put("/settings", {"auto_post": False}))
        answer = self.logs()
        self.assertEqual(set(answer), {"lines", "log_level", "file_size"})
        self.assertGreater(answer["file_size"], 0)
        names = set()
        for line in answer["lines"]:
            match = LOG_LINE_PATTERN.search(line)
            self.assertIsNotNone(match, line)
            names.add(match.group(1))
        for part in ("onec_client", "llm", "head_agent", "sub_agent"):
            self.assertTrue(any(part in n for n in names), (part, names))
        self.assertTrue(
            any(
                not any(p in n for p in ("onec_client", "llm", "head_agent", "sub_agent"))
                for n in names
            )
        )

    def test_debug_mode_writes_request_data_with_secrets_masked(self):
        self.set_level("DEBUG")
        try:
            self.assertEqual(self.logs()["log_level"], "DEBUG")
            self.assertOk(self.backend.put("/settings", {"gemini_api_key": SECRET}))
            self.assertOk(self.backend.post("/onec-profiles/main/test"))
            self.assertOk(self.backend.chat("Найди контрагента", "main:__head__"))
            self.assertOk(self.backend.chat("Покажи выписку", "main:__head__"))
            self.assertOk(self.backend.put("/onec-profiles/main", {"password": SECRET + "-1c"}))
            lines = self.logs()["lines"]
        finally:
            self.set_level("INFO")
            self.backend.put("/settings", {"gemini_api_key": ""})
        text = "\n".join(lines)
        self.assertNotIn(SECRET, text)
        with open(self.backend.app.journal.path, encoding="utf-8") as f:
            self.assertNotIn(SECRET, f.read())
        carried = [payload_of(line) for line in lines if "[DEBUG]" in line]
        carried = [p for p in carried if p is not None]
        self.assertTrue(carried)
        self.assertTrue(
            any(isinstance(p, dict) and p.get("gemini_api_key") == "***" for p in carried)
        )
        self.assertTrue(any(isinstance(p, dict) and p.get("api_key") == "***" for p in carried))
        self.assertTrue(any(p == [] for p in carried), "a raw: [] line")
        self.assertTrue(any("response:" in line and payload_of(line) is not None for line in lines))

    def test_info_mode_writes_no_request_data(self):
        self.assertOk(self.backend.delete("/logs"))
        self.assertOk(self.backend.chat("Найди контрагента", "main:__head__"))
        self.assertFalse([line for line in self.logs()["lines"] if "[DEBUG]" in line])

    def test_level_filter_and_line_count(self):
        self.assertOk(self.backend.chat("Покажи ошибку", "main:__head__"))
        self.assertOk(self.backend.chat("Привет", "main:__head__"))
        errors = self.logs("?lines=500&level=ERROR")["lines"]
        self.assertTrue(errors)
        self.assertTrue(all("[ERROR]" in line or "[CRITICAL]" in line for line in errors))
        everything = self.logs()["lines"]
        self.assertEqual(self.logs("?lines=3")["lines"], everything[-3:])
        info = self.logs("?lines=500&level=INFO")["lines"]
        self.assertTrue(set(errors) <= set(info))
        for query in ("?lines=0", "?lines=abc", "?lines=-5", "?lines=5&level=LOUD"):
            with self.subTest(query=query):
                self.assertError(self.backend.get("/logs" + query), 400)

    def test_clear_empties_the_file(self):
        self.assertOk(self.backend.chat("Привет", "main:__head__"))
        self.assertEqual(self.assertOk(self.backend.delete("/logs")), {})
        answer = self.logs()
        self.assertEqual((answer["lines"], answer["file_size"]), ([], 0))

    def test_level_must_be_a_known_one(self):
        for body in ({"level": "LOUD"}, {"level": 10}, {}):
            with self.subTest(body=body):
                self.assertError(self.backend.put("/logs/level", body), 400)
        self.assertEqual(self.logs()["log_level"], "INFO")

    def test_a_failure_is_logged_with_its_traceback_and_answered_500(self):
        original = self.backend.app.store.agents
        self.backend.app.store.agents = lambda: 1 / 0
        try:
            self.assertError(self.backend.get("/agents"), 500)
        finally:
            self.backend.app.store.agents = original
        lines = self.logs("?lines=500&level=ERROR")["lines"]
        self.assertTrue(any("[ERROR]" in line for line in lines))
        self.assertTrue(
            any("ZeroDivisionError" in line and not LOG_LINE_PATTERN.search(line) for line in lines)
        )
        self.assertOk(self.backend.get("/agents"))


class Masking(unittest.TestCase):
    def test_secret_members_are_masked_at_any_depth(self):
        value = {
            "password": "p",
            "openai_api_key": "k",
            "X-Kelva-Token": "t",
            "nested": [{"token": "t2", "name": "visible"}],
            "empty_password": "",
        }
        self.assertEqual(
            mask(value),
            {
                "password": "***",
                "openai_api_key": "***",
                "X-Kelva-Token": "***",
                "nested": [{"token": "***", "name": "visible"}],
                "empty_password": "",
            },
        )

    def test_text_that_is_no_unicode_is_written_escaped_on_its_line(self):
        folder = tempfile.mkdtemp(prefix="kelva-journal-test-")
        try:
            log = JournalFile(os.path.join(folder, "kelva.log"), "DEBUG").logger("t")
            log.warning("a\ud800b")
            log.data("label \udfff", "payload:", {"name": "\udc80"})
            with open(os.path.join(folder, "kelva.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        finally:
            shutil.rmtree(folder)
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[0].endswith("kelva.t: a\\ud800b"), lines[0])
        self.assertIn("label \\udfff payload:", lines[1])

    def test_data_deeper_than_the_limit_is_cut(self):
        for depth in (DATA_DEPTH_LIMIT + 1, 600, 5000):
            with self.subTest(depth=depth):
                value = "leaf"
                for _ in range(depth):
                    value = {"password": "p", "a": [value]}
                masked, level = mask(value), 0
                while isinstance(masked, dict):
                    self.assertEqual(masked["password"], "***")
                    masked, level = masked["a"][0], level + 2
                self.assertEqual(masked, f"… (вложенность глубже {DATA_DEPTH_LIMIT})")
                self.assertEqual(level, DATA_DEPTH_LIMIT)
                self.assertIn("глубже", json.dumps(mask(value), ensure_ascii=False))


if __name__ == "__main__":
    unittest.main()
