"""A chat message and the decision on a pending confirmation."""

import time

from .. import seed
from ..agents import ChatContext
from ..clock import now_iso
from ..errors import HttpError, bad_request, forbidden, not_found
from ..validate import body_fields, context, flag, text, texts
from .table import Access, Route

CHAT_FIELDS = {
    "message": text,
    "agent_id": text,
    "conversation_id": text,
    "history": context,
    "file_ids": texts,
}


def stored_reply(reply):
    return {"role": "assistant", "created_at": now_iso(), **reply.stored()}


def chat(app, req):
    body = body_fields(req.json(), CHAT_FIELDS, required=("message", "conversation_id"))
    message = body["message"]
    agent_id = body.get("agent_id", "")
    conversation_id = body["conversation_id"]
    file_ids = body.get("file_ids", [])
    if not conversation_id:
        raise bad_request("Поле «conversation_id» не может быть пустым")
    if not message.strip() and not file_ids:
        raise bad_request("Пустое сообщение")
    # Both the chat that answers and the chat whose history it writes must be the caller's.
    req.principal.check_chat(agent_id or seed.HEAD_CHAT_ID)
    req.principal.check_conversation(conversation_id)

    chat_agent = None
    if agent_id:
        chat_agent = app.store.agent(agent_id)
        if chat_agent is None:
            raise not_found("Агент не найден")
        if not chat_agent["enabled"]:
            raise HttpError(409, f"Агент «{chat_agent['name']}» отключён")
    found = app.store.uploads(file_ids)
    missing = [f for f in file_ids if f not in found]
    if missing:
        raise bad_request("Файл не найден: " + ", ".join(missing))
    files = [found[f] for f in file_ids]

    asked_at = now_iso()
    reply = app.agents.answer(
        ChatContext(
            message=message,
            chat_agent=chat_agent,
            agents={a["id"]: a for a in app.store.agents()},
            files=files,
            settings=app.store.settings(),
            profile=app.store.active_profile(with_password=True),
            user_name=req.principal.name,
            can_post=req.principal.can_post,
            history=body.get("history", []),
        )
    )
    if reply.delay:
        time.sleep(reply.delay)
    pending = None
    if reply.pending is not None:
        pending = {"document": reply.pending, "executed_by": reply.executed_by}
    app.store.add_messages(
        conversation_id,
        [
            {
                "role": "user",
                "text": message,
                "created_at": asked_at,
                "file_names": [{"filename": f["filename"], "size": f["size"]} for f in files],
            },
            stored_reply(reply),
        ],
        pending=pending,
    )
    return reply.wire()


def confirm(app, req):
    body = body_fields(
        req.json(),
        {"conversation_id": text, "accept": flag},
        required=("conversation_id", "accept"),
    )
    conversation_id = body["conversation_id"]
    req.principal.check_conversation(conversation_id)
    if body["accept"] and not req.principal.can_post:
        raise forbidden("Нет права проводить документы — обратитесь к администратору")
    pending = app.store.take_pending(conversation_id)
    reply = app.agents.confirm(pending, body["accept"])
    app.store.add_messages(conversation_id, [stored_reply(reply)])
    return reply.wire()


ROUTES = [
    Route("POST", "/chat", Access.USER, chat),
    Route("POST", "/chat/confirm", Access.USER, confirm),
]
