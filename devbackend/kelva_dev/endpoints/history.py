"""A conversation's stored history."""

from ..access import chat_of
from ..journal import clip
from .table import Access, Route


def history_ids(app, conversation_id):
    """A legacy base also keeps history under the bare chat id; it is read first."""
    profile_id, chat_id = chat_of(conversation_id)
    if profile_id:
        profile = app.store.profile(profile_id)
        if profile is not None and profile["legacy"]:
            return [chat_id, conversation_id]
    return [conversation_id]


def get_history(app, req):
    conversation_id = req.params[0]
    req.principal.check_conversation(conversation_id)
    return {"messages": app.store.history(history_ids(app, conversation_id))}


def delete_history(app, req):
    conversation_id = req.params[0]
    req.principal.check_conversation(conversation_id)
    deleted = app.store.delete_history(conversation_id)
    app.journal.logger("head_agent").info(
        f"история {clip(conversation_id)} очищена: {deleted} сообщений"
    )
    return {"deleted": deleted}


ROUTES = [
    Route("GET", "/history/{conversation_id}", Access.USER, get_history),
    Route("DELETE", "/history/{conversation_id}", Access.USER, delete_history),
]
