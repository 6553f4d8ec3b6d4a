"""The agents' records and the posting format check."""

import re

from ..errors import bad_request
from ..seed import PROVIDERS
from ..validate import body_fields, one_of, text
from .table import Access, Route

AGENT_FIELDS = {
    "name": text,
    "description": text,
    "provider": one_of("inherit", *PROVIDERS),
    "model": text,
    "system_prompt": text,
    "url_path": text,
}

POST_FORMAT_FIELDS = ("date", "number", "counterparty", "amount", "currency", "purpose", "user")


def list_agents(app, req):
    agents = app.store.agents()
    principal = req.principal
    if not principal.is_admin:
        agents = [a for a in agents if a["id"] in principal.user["chat_ids"]]
    return agents


def update_agent(app, req):
    body = body_fields(req.json(), AGENT_FIELDS)
    if "name" in body and not body["name"].strip():
        raise bad_request("Имя агента не может быть пустым")
    agent = app.store.update_agent(req.params[0], body)
    if body:
        app.journal.logger("settings").info(
            f"агент {agent['id']}: изменены поля " + ", ".join(sorted(body))
        )
    return agent


def validate_post_format(app, req):
    body = body_fields(req.json(), {"post_format": text}, required=("post_format",))
    template = body["post_format"]
    if not template.strip():
        return {"ok": False, "message": "Формат пуст"}
    if re.sub(r"\{[^{}]*\}", "", template).count("{") or re.sub(r"\{[^{}]*\}", "", template).count(
        "}"
    ):
        return {"ok": False, "message": "Непарные фигурные скобки"}
    fields = re.findall(r"\{([^{}]*)\}", template)
    unknown = [f for f in fields if f not in POST_FORMAT_FIELDS]
    if unknown:
        return {
            "ok": False,
            "message": "Неизвестные поля: "
            + ", ".join(unknown)
            + ". Доступны: "
            + ", ".join(POST_FORMAT_FIELDS),
        }
    return {
        "ok": True,
        "message": "Формат корректен" + (": поля " + ", ".join(fields) if fields else ""),
    }


ROUTES = [
    Route("GET", "/agents", Access.USER, list_agents),
    Route("POST", "/agents/validate-post-format", Access.ADMIN, validate_post_format),
    Route("PUT", "/agents/{id}", Access.ADMIN, update_agent),
]
