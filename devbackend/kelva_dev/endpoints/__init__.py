"""The endpoints under /api, one module per resource. Each handler takes the app and the
request and returns the JSON answer, or raises HttpError."""

from . import agents, auth, chat, history, logs, profiles, settings, upload, users
from .table import Access, Route, find

ROUTES = [
    *auth.ROUTES,
    *agents.ROUTES,
    *settings.ROUTES,
    *profiles.ROUTES,
    *users.ROUTES,
    *logs.ROUTES,
    *history.ROUTES,
    *chat.ROUTES,
    *upload.ROUTES,
]


def route(method, segments):
    """(route, ids) of a request to /api/<segments>; 404 or 405 when there is none."""
    return find(ROUTES, method, segments)


def listing():
    """The route table as data: method, path under /api and who may call."""
    return [{"method": r.method, "path": "/api" + r.path, "access": r.access.value} for r in ROUTES]


__all__ = ["ROUTES", "Access", "Route", "listing", "route"]
