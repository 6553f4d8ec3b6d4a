"""Users and the chats each may use."""

from ..errors import bad_request
from ..journal import clip
from ..validate import body_fields, text, texts
from .table import Access, Route

USER_FIELDS = {"name": text, "chat_ids": texts}


def _user_body(req, creating):
    body = body_fields(req.json(), USER_FIELDS, required=("name",) if creating else ())
    if "name" in body and not body["name"].strip():
        raise bad_request("Имя пользователя не может быть пустым")
    return body


def list_users(app, req):
    return app.store.users()


def create_user(app, req):
    body = _user_body(req, creating=True)
    user = app.store.create_user(body["name"], body.get("chat_ids", []))
    app.journal.logger("settings").info(f"добавлен пользователь {user['id']}")
    return user


def update_user(app, req):
    user = app.store.update_user(req.params[0], _user_body(req, creating=False))
    app.journal.logger("settings").info(f"изменён пользователь {user['id']}")
    return user


def delete_user(app, req):
    app.store.delete_user(req.params[0])
    app.journal.logger("settings").info(f"удалён пользователь {clip(req.params[0])}")
    return {}


ROUTES = [
    Route("GET", "/users", Access.ADMIN, list_users),
    Route("POST", "/users", Access.ADMIN, create_user),
    Route("PUT", "/users/{id}", Access.ADMIN, update_user),
    Route("DELETE", "/users/{id}", Access.ADMIN, delete_user),
]
