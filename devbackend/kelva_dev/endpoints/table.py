"""A route: method, path under /api ("{name}" stands for one id), who may call, handler."""

import enum
from dataclasses import dataclass
from typing import Callable

from ..errors import HttpError, not_found


class Access(enum.Enum):
    """Who may call a route: anyone, any caller with a token, or an administrator."""

    PUBLIC = "public"
    USER = "user"
    ADMIN = "admin"


@dataclass(frozen=True)
class Route:
    method: str
    path: str
    access: Access
    handler: Callable
    # In DEBUG mode a request's body is written to the log; an upload's bytes are not.
    log_body: bool = True

    @property
    def segments(self):
        return tuple(self.path.strip("/").split("/"))

    def match(self, segments):
        """The ids the path holds, or None when it is not this route's path."""
        pattern = self.segments
        if len(pattern) != len(segments):
            return None
        ids = []
        for part, seg in zip(pattern, segments):
            if part.startswith("{") and seg:
                ids.append(seg)
            elif part != seg:
                return None
        return ids


def find(routes, method, segments):
    """(route, ids) for the request; 404 or 405 when there is none. Literal segments are
    listed before ids that could match them."""
    allowed = []
    for route in routes:
        ids = route.match(segments)
        if ids is None:
            continue
        if route.method == method:
            return route, ids
        allowed.append(route.method)
    if allowed:
        raise HttpError(405, "Метод не поддерживается; можно: " + ", ".join(allowed))
    raise not_found("Нет такого адреса API")
