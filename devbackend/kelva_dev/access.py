"""Who makes a request, and which chats that caller may use."""

from .errors import forbidden


class Principal:
    """Who makes the request: the API token in open mode (user None) or a signed-in user."""

    def __init__(self, user=None, token=""):
        self.user = user
        self.token = token

    @property
    def is_admin(self):
        return self.user is None or self.user["role"] == "admin"

    @property
    def can_post(self):
        return self.user is None or bool(self.user["can_post"])

    @property
    def name(self):
        return self.user["name"] if self.user else "локальный пользователь"

    def check_chat(self, chat_id):
        if not self.is_admin and chat_id not in self.user["chat_ids"]:
            raise forbidden("Этот чат вам недоступен")

    def check_conversation(self, conversation_id):
        self.check_chat(chat_of(conversation_id)[1])


def chat_of(conversation_id):
    """A conversation id is "<profile id>:<chat id>", or the chat id alone."""
    if ":" in conversation_id:
        profile_id, chat_id = conversation_id.rsplit(":", 1)
        return profile_id, chat_id
    return "", conversation_id
