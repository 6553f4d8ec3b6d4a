"""The journal: the last lines of the log, its level, clearing it."""

import re

from ..errors import bad_request
from ..journal import LEVELS
from ..validate import body_fields, one_of
from .table import Access, Route


def get_logs(app, req):
    raw_lines = req.query.get("lines", "500")
    if not re.fullmatch(r"\d{1,6}", raw_lines) or not 1 <= int(raw_lines) <= 100000:
        raise bad_request("Параметр «lines» должен быть целым числом от 1 до 100000")
    level = req.query.get("level", "").upper()
    if level and level not in LEVELS:
        raise bad_request("Параметр «level» должен быть одним из: " + ", ".join(LEVELS))
    lines, size = app.journal.read(int(raw_lines), level)
    return {"lines": lines, "log_level": app.journal.level, "file_size": size}


def set_log_level(app, req):
    body = body_fields(req.json(), {"level": one_of(*LEVELS)}, required=("level",))
    app.journal.level = body["level"]
    app.store.set_kv("log_level", body["level"])
    app.log.warning(f"уровень журнала: {body['level']}")
    return {"log_level": body["level"]}


def clear_logs(app, req):
    app.journal.clear()
    return {}


ROUTES = [
    Route("GET", "/logs", Access.ADMIN, get_logs),
    Route("PUT", "/logs/level", Access.ADMIN, set_log_level),
    Route("DELETE", "/logs", Access.ADMIN, clear_logs),
]
