"""Health and sign-in."""

import math

from ..clock import now_iso
from ..errors import HttpError, bad_request
from ..journal import clip
from ..validate import body_fields, text
from .table import Access, Route


def health(app, req):
    return {"status": "ok", "auth_required": app.auth_required}


def login(app, req):
    body = body_fields(
        req.json(), {"username": text, "password": text}, required=("username", "password")
    )
    if not app.auth_required:
        raise bad_request("Вход не нужен: сервис работает без входа, с API-токеном")
    username, address = body["username"], req.client_address
    wait = math.ceil(app.sign_in_throttle.wait(username, address))
    if wait:
        raise HttpError(
            429,
            f"Слишком много неудачных попыток входа: повторите через {wait} с",
            [("Retry-After", str(wait))],
        )
    user = app.store.check_login(body["username"], body["password"])
    auth_log = app.journal.logger("auth")
    if user is None:
        app.sign_in_throttle.failed(username, address)
        auth_log.warning(f"неудачный вход: «{clip(body['username'])}» с адреса {address}")
        raise HttpError(401, "Неверный логин или пароль")
    app.sign_in_throttle.succeeded(username, address)
    token = app.store.create_session(user["id"], now_iso())
    auth_log.info(f"вход: «{clip(user['username'])}» ({user['role']})")
    return {"token": token, "user": user}


def me(app, req):
    if req.principal.user is None:
        raise HttpError(401, "Сервис работает без входа: пользователя нет")
    return {"user": req.principal.user}


def logout(app, req):
    if req.principal.user is not None:
        app.store.delete_session(req.principal.token)
        app.journal.logger("auth").info(f"выход: «{clip(req.principal.user['username'])}»")
    return {}


ROUTES = [
    Route("GET", "/health", Access.PUBLIC, health),
    Route("POST", "/auth/login", Access.PUBLIC, login),
    Route("GET", "/auth/me", Access.USER, me),
    Route("POST", "/auth/logout", Access.USER, logout),
]
