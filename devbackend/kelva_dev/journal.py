"""The backend's log file, data/kelva.log.

Line shape: "2025-03-05 14:02:11,532 [INFO] kelva.onec_client: message". In DEBUG mode
request data follows "payload:", "response:" or "raw:" as one line of JSON, with
secrets masked. A traceback follows its line without a level tag of its own.
"""

import datetime
import json
import os
import re
import sys
import threading
import traceback

from .urls import hide_credentials

LEVELS = {"DEBUG": 10, "INFO": 20, "WARNING": 30, "ERROR": 40, "CRITICAL": 50}
LEVEL_TAG = re.compile(r"\[([A-Z]+)\]\s+[A-Za-z0-9_.]+:")
SECRET_KEY = re.compile(r"pass|secret|token|api_key|apikey|authorization", re.I)
MASK = "***"
# Every line boundary that str.splitlines() knows, written as a JSON escape so that a record
# stays one line and the JSON after a marker stays readable.
LINE_BREAKS = {ord("\r"): "\\r", ord("\n"): "\\n"}
LINE_BREAKS.update({ord(c): f"\\u{ord(c):04x}" for c in "\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029"})
# Outside input quoted in a message (names, ids, paths) is cut to this many characters, each
# text inside the JSON of a DEBUG line to DATA_TEXT_LIMIT, and a whole record to RECORD_LIMIT.
QUOTE_LIMIT = 200
DATA_TEXT_LIMIT = 2000
RECORD_LIMIT = 64 * 1024
# Request data nested deeper than this is not written out.
DATA_DEPTH_LIMIT = 32


def one_line(text):
    return str(text).translate(LINE_BREAKS)


def clip(text, limit=QUOTE_LIMIT):
    """Outside input for a log message, cut to a readable length."""
    text = str(text)
    return text if len(text) <= limit else text[:limit] + f"… ({len(text)} символов)"


def trace_text(error):
    """The traceback of an error; its message, which may quote outside input, kept to one line."""
    te = traceback.TracebackException.from_exception(error)
    stack = "".join(
        one_line(line) + "\n" for line in "".join(te.stack.format()).rstrip("\n").split("\n")
    )
    last = clip(one_line("".join(te.format_exception_only()).rstrip("\n")), 2000)
    return "Traceback (most recent call last):\n" + stack + last + "\n"


def mask(value, depth=0):
    """A copy of the value with every secret member and the credentials inside addresses
    replaced by a mask, long texts cut and
    whatever lies deeper than DATA_DEPTH_LIMIT replaced by a note (a body nested hundreds deep
    must not exhaust the stack of the writer)."""
    if isinstance(value, (dict, list)) and depth >= DATA_DEPTH_LIMIT:
        return f"… (вложенность глубже {DATA_DEPTH_LIMIT})"
    if isinstance(value, dict):
        return {
            clip(k, DATA_TEXT_LIMIT): (
                MASK if SECRET_KEY.search(str(k)) and v not in (None, "") else mask(v, depth + 1)
            )
            for k, v in value.items()
        }
    if isinstance(value, list):
        return [mask(v, depth + 1) for v in value]
    if isinstance(value, str):
        return clip(hide_credentials(value), DATA_TEXT_LIMIT)
    return value


class Journal:
    def __init__(self, path, level="INFO"):
        self.path = path
        self.level = level if level in LEVELS else "INFO"
        self._lock = threading.Lock()

    def logger(self, name):
        return Logger(self, "kelva." + name)

    def enabled(self, level):
        return LEVELS[level] >= LEVELS[self.level]

    def write(self, level, name, message, trace=""):
        if not self.enabled(level):
            return
        now = datetime.datetime.now()
        stamp = now.strftime("%Y-%m-%d %H:%M:%S") + f",{now.microsecond // 1000:03d}"
        # One record, one line: a message never breaks the line shape; only a
        # traceback adds lines after it.
        text = clip(one_line(hide_credentials(message)), RECORD_LIMIT)
        line = f"{stamp} [{level}] {name}: {text}\n" + trace
        # Text that is no Unicode (a lone surrogate) is written as its escape, on its line.
        with self._lock, open(self.path, "a", encoding="utf-8", errors="backslashreplace") as f:
            f.write(line)

    def read(self, count, level=""):
        """The last `count` lines at `level` or above (all levels when empty), and the file size."""
        with self._lock:
            try:
                with open(self.path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                size = os.path.getsize(self.path)
            except FileNotFoundError:
                return [], 0
        lines = text.splitlines()
        if level:
            wanted, current, kept = LEVELS[level], LEVELS["INFO"], []
            for line in lines:
                tag = LEVEL_TAG.search(line)
                if tag and tag.group(1) in LEVELS:
                    current = LEVELS[tag.group(1)]
                if current >= wanted:
                    kept.append(line)
            lines = kept
        return lines[-count:] if count else [], size

    def clear(self):
        with self._lock, open(self.path, "w", encoding="utf-8"):
            pass


class Logger:
    def __init__(self, journal, name):
        self.journal = journal
        self.name = name

    def debug(self, message):
        self.journal.write("DEBUG", self.name, message)

    def info(self, message):
        self.journal.write("INFO", self.name, message)

    def warning(self, message):
        self.journal.write("WARNING", self.name, message)

    def error(self, message):
        self.journal.write("ERROR", self.name, message)

    def exception(self, message):
        self.journal.write("ERROR", self.name, message, trace_text(sys.exc_info()[1]))

    def data(self, label, marker, value):
        """A DEBUG line with JSON after a marker ("payload:", "response:" or "raw:")."""
        if self.journal.enabled("DEBUG"):
            self.debug(f"{label} {marker} {json.dumps(mask(value), ensure_ascii=False)}")
