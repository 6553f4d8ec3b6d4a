"""The endpoints under /api. Each takes the app and the request and returns the JSON
answer, or raises HttpError."""

import os
import re
import secrets
import time

from . import seed
from .app import now_iso
from .errors import HttpError, bad_request, not_found
from .journal import LEVELS
from .uploads import parse_upload
from .validate import body_fields, context, flag, number, one_of, text, texts

PROVIDER_LABELS = {"gemini": "Gemini", "openai": "OpenAI", "anthropic": "Anthropic", "openrouter": "OpenRouter"}

SETTINGS_FIELDS = {
    "default_provider": one_of(*seed.PROVIDERS),
    "head_agent_provider": one_of("inherit", *seed.PROVIDERS),
    "head_agent_model": text,
    "auto_post": flag,
    "confirm_large": flag,
    "confirm_threshold": number,
    "user_in_comment": flag,
    "head_system_prompt": text,
}
for _p in seed.PROVIDERS:
    SETTINGS_FIELDS[f"{_p}_model"] = text
    SETTINGS_FIELDS[f"{_p}_api_key"] = text
SECRET_SETTINGS = tuple(f"{p}_api_key" for p in seed.PROVIDERS)

AGENT_FIELDS = {
    "name": text,
    "description": text,
    "provider": one_of("inherit", *seed.PROVIDERS),
    "model": text,
    "system_prompt": text,
    "url_path": text,
}

PROFILE_FIELDS = {
    "name": text,
    "base_url": text,
    "login": text,
    "password": text,
    "verify_ssl": flag,
    "timeout": number,
    "legacy": flag,
}

USER_FIELDS = {"name": text, "chat_ids": texts}

POST_FORMAT_FIELDS = ("date", "number", "counterparty", "amount", "currency", "purpose", "user")


def forbidden(message="Недостаточно прав"):
    return HttpError(403, message)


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


def chat_of(conversation_id):
    """A conversation id is "<profile id>:<chat id>", or the chat id alone."""
    if ":" in conversation_id:
        profile_id, chat_id = conversation_id.rsplit(":", 1)
        return profile_id, chat_id
    return "", conversation_id


# --- health and sign-in ------------------------------------------------------


def health(app, req):
    return {"status": "ok", "auth_required": app.auth_required}


def login(app, req):
    body = body_fields(req.json(), {"username": text, "password": text}, required=("username", "password"))
    if not app.auth_required:
        raise bad_request("Вход не нужен: сервис работает без входа, с API-токеном")
    user = app.store.check_login(body["username"], body["password"])
    auth_log = app.journal.logger("auth")
    if user is None:
        auth_log.warning(f"неудачный вход: «{body['username']}»")
        raise HttpError(401, "Неверный логин или пароль")
    token = app.store.create_session(user["id"], now_iso())
    auth_log.info(f"вход: «{user['username']}» ({user['role']})")
    return {"token": token, "user": user}


def me(app, req):
    if req.principal.user is None:
        raise HttpError(401, "Сервис работает без входа: пользователя нет")
    return {"user": req.principal.user}


def logout(app, req):
    if req.principal.user is not None:
        app.store.delete_session(req.principal.token)
        app.journal.logger("auth").info(f"выход: «{req.principal.user['username']}»")
    return {}


# --- agents ------------------------------------------------------------------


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
        app.journal.logger("settings").info(f"агент {agent['id']}: изменены поля " + ", ".join(sorted(body)))
    return agent


def validate_post_format(app, req):
    body = body_fields(req.json(), {"post_format": text}, required=("post_format",))
    template = body["post_format"]
    if not template.strip():
        return {"ok": False, "message": "Формат пуст"}
    if re.sub(r"\{[^{}]*\}", "", template).count("{") or re.sub(r"\{[^{}]*\}", "", template).count("}"):
        return {"ok": False, "message": "Непарные фигурные скобки"}
    fields = re.findall(r"\{([^{}]*)\}", template)
    unknown = [f for f in fields if f not in POST_FORMAT_FIELDS]
    if unknown:
        return {
            "ok": False,
            "message": "Неизвестные поля: " + ", ".join(unknown) + ". Доступны: " + ", ".join(POST_FORMAT_FIELDS),
        }
    return {"ok": True, "message": "Формат корректен" + (": поля " + ", ".join(fields) if fields else "")}


# --- settings ----------------------------------------------------------------


def key_hint(key):
    return "…" + key[-4:] if len(key) >= 12 else "задан"


def public_settings(stored):
    record = {k: v for k, v in stored.items() if k not in SECRET_SETTINGS and k in SETTINGS_FIELDS}
    for provider in seed.PROVIDERS:
        key = stored.get(f"{provider}_api_key") or ""
        record[f"{provider}_api_key_set"] = bool(key)
        record[f"{provider}_api_key_hint"] = key_hint(key) if key else ""
    return record


def get_settings(app, req):
    return public_settings(app.store.settings())


def put_settings(app, req):
    body = body_fields(req.json(), SETTINGS_FIELDS)
    if "confirm_threshold" in body and body["confirm_threshold"] < 0:
        raise bad_request("Поле «confirm_threshold» должно быть не меньше 0")
    # An empty key removes the stored one.
    app.store.update_settings(body)
    if body:
        app.journal.logger("settings").info("изменены настройки: " + ", ".join(sorted(body)))
    return public_settings(app.store.settings())


def _provider_check(settings, provider, model):
    label = PROVIDER_LABELS[provider]
    key = settings.get(f"{provider}_api_key") or ""
    if not key:
        return False, f"{label}: API-ключ не задан"
    model = model or settings.get(f"{provider}_model") or "модель по умолчанию"
    return True, f"{label} ({model}): ключ {key_hint(key)} принят"


def test_llm(app, req):
    settings = app.store.settings()
    provider = settings.get("default_provider") or "gemini"
    results = [_provider_check(settings, provider, "")]
    head = settings.get("head_agent_provider") or "inherit"
    if head != "inherit" and head != provider:
        results.append(_provider_check(settings, head, settings.get("head_agent_model") or ""))
    ok = all(r[0] for r in results)
    message = "; ".join(r[1] for r in results)
    app.journal.logger("llm").info(f"проверка ИИ: {'успешно' if ok else 'ошибка'} — {message}")
    return {"ok": ok, "message": message + (" (проверка без обращения к провайдеру)" if ok else "")}


def _profile_check(app, profile):
    if profile is None:
        return {"ok": False, "message": "Нет активной базы 1С"}
    name = profile["name"] or profile["base_url"]
    if not profile["base_url"].startswith(("http://", "https://")):
        result = {"ok": False, "message": f"База «{name}»: адрес должен начинаться с http:// или https://"}
    elif not profile["login"]:
        result = {"ok": False, "message": f"База «{name}»: не задан логин"}
    elif not profile["password_set"]:
        result = {"ok": False, "message": f"База «{name}»: не задан пароль"}
    else:
        result = {"ok": True, "message": f"Подключение к базе «{name}» установлено: {profile['base_url']}"}
    log = app.journal.logger("onec_client")
    (log.info if result["ok"] else log.warning)("проверка подключения: " + result["message"])
    return result


def test_onec(app, req):
    return _profile_check(app, app.store.active_profile())


def reset_head_prompt(app, req):
    app.store.update_settings({"head_system_prompt": seed.DEFAULT_HEAD_PROMPT})
    app.journal.logger("settings").info("промпт головного агента сброшен к стандартному")
    return {}


# --- 1С profiles -------------------------------------------------------------


def _profile_body(req, creating):
    body = body_fields(req.json(), PROFILE_FIELDS)
    if creating or "base_url" in body:
        url = body.get("base_url", "")
        if not url.startswith(("http://", "https://")):
            raise bad_request("Адрес базы должен начинаться с http:// или https://")
    if "timeout" in body and not 0 < body["timeout"] <= 3600:
        raise bad_request("Поле «timeout» должно быть от 1 до 3600 секунд")
    if "password" in body:
        body["password"] = body["password"].strip()
    return body


def list_profiles(app, req):
    profiles, active = app.store.profiles()
    return {"profiles": profiles, "active_profile_id": active}


def create_profile(app, req):
    profile = app.store.create_profile(_profile_body(req, creating=True))
    app.journal.logger("settings").info(f"добавлена база 1С «{profile['name']}» ({profile['id']})")
    return profile


def update_profile(app, req):
    body = _profile_body(req, creating=False)
    profile = app.store.update_profile(req.params[0], body)
    app.journal.logger("settings").info(f"база 1С {profile['id']}: изменены поля " + ", ".join(sorted(body)))
    return profile


def delete_profile(app, req):
    app.store.delete_profile(req.params[0])
    app.journal.logger("settings").info(f"удалена база 1С {req.params[0]}")
    return {}


def activate_profile(app, req):
    app.store.activate_profile(req.params[0])
    app.journal.logger("onec_client").info(f"активна база 1С {req.params[0]}")
    return {"active_profile_id": req.params[0]}


def test_profile(app, req):
    profile = app.store.profile(req.params[0])
    if profile is None:
        raise not_found("База 1С не найдена")
    return _profile_check(app, profile)


# --- users -------------------------------------------------------------------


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
    app.journal.logger("settings").info(f"удалён пользователь {req.params[0]}")
    return {}


# --- journal -----------------------------------------------------------------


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


# --- history and chat ----------------------------------------------------------


def _history_ids(app, conversation_id):
    """A legacy base also keeps history under the bare chat id; it is read first."""
    profile_id, chat_id = chat_of(conversation_id)
    if profile_id:
        profile = app.store.profile(profile_id)
        if profile is not None and profile["legacy"]:
            return [chat_id, conversation_id]
    return [conversation_id]


def get_history(app, req):
    conversation_id = req.params[0]
    req.principal.check_chat(chat_of(conversation_id)[1])
    return {"messages": app.store.history(_history_ids(app, conversation_id))}


def delete_history(app, req):
    conversation_id = req.params[0]
    req.principal.check_chat(chat_of(conversation_id)[1])
    deleted = app.store.delete_history(conversation_id)
    app.journal.logger("head_agent").info(f"история {conversation_id} очищена: {deleted} сообщений")
    return {"deleted": deleted}


CHAT_FIELDS = {
    "message": text,
    "agent_id": text,
    "conversation_id": text,
    "history": context,
    "file_ids": texts,
}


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
    req.principal.check_chat(agent_id or seed.HEAD_CHAT_ID)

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
        {
            "message": message,
            "chat_agent": chat_agent,
            "agents": {a["id"]: a for a in app.store.agents()},
            "files": files,
            "settings": app.store.settings(),
            "profile": app.store.active_profile(with_password=True),
            "user_name": req.principal.name,
            "can_post": req.principal.can_post,
            "history": body.get("history", []),
        }
    )
    if reply["delay"]:
        time.sleep(reply["delay"])
    answer = {k: reply[k] for k in ("reply", "executed_by", "blocks", "onec_posted")}
    pending = None
    if reply.get("pending") is not None:
        pending = {"document": reply["pending"], "executed_by": reply["executed_by"]}
    app.store.add_messages(
        conversation_id,
        [
            {
                "role": "user",
                "text": message,
                "created_at": asked_at,
                "file_names": [{"filename": f["filename"], "size": f["size"]} for f in files],
            },
            _stored_reply(answer),
        ],
        pending=pending,
    )
    return answer


def _stored_reply(answer):
    return {
        "role": "assistant",
        "text": answer["reply"],
        "created_at": now_iso(),
        "executed_by": answer["executed_by"],
        "blocks": answer["blocks"],
        "onec_posted": answer["onec_posted"],
    }


def confirm(app, req):
    body = body_fields(
        req.json(), {"conversation_id": text, "accept": flag}, required=("conversation_id", "accept")
    )
    conversation_id = body["conversation_id"]
    req.principal.check_chat(chat_of(conversation_id)[1])
    if body["accept"] and not req.principal.can_post:
        raise forbidden("Нет права проводить документы — обратитесь к администратору")
    pending = app.store.take_pending(conversation_id)
    reply = app.agents.confirm(pending, body["accept"])
    answer = {k: reply[k] for k in ("reply", "executed_by", "blocks", "onec_posted")}
    app.store.add_messages(conversation_id, [_stored_reply(answer)])
    return answer


# --- uploads -----------------------------------------------------------------


def upload(app, req):
    filename, content_type, data = parse_upload(req, app.options.upload_limit)
    file_id = secrets.token_hex(16)
    path = os.path.join(app.uploads_dir, file_id)
    tmp = path + ".part"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        app.store.add_upload(file_id, filename, len(data), content_type, now_iso())
    except BaseException:
        for p in (tmp, path):
            if os.path.exists(p):
                os.remove(p)
        raise
    app.journal.logger("server").info(f"файл принят: {file_id}, {len(data)} байт")
    return {"file_id": file_id, "filename": filename, "size": len(data)}


# Method, path segments ("{}" stands for one id), who may call, endpoint. Literal
# segments are listed before ids that could match them.
ROUTES = [
    ("GET", ("health",), "public", health),
    ("POST", ("auth", "login"), "public", login),
    ("GET", ("auth", "me"), "user", me),
    ("POST", ("auth", "logout"), "user", logout),
    ("GET", ("agents",), "user", list_agents),
    ("POST", ("agents", "validate-post-format"), "admin", validate_post_format),
    ("PUT", ("agents", "{}"), "admin", update_agent),
    ("GET", ("settings",), "admin", get_settings),
    ("PUT", ("settings",), "admin", put_settings),
    ("POST", ("settings", "test-llm"), "admin", test_llm),
    ("POST", ("settings", "test-onec"), "admin", test_onec),
    ("POST", ("settings", "reset-head-prompt"), "admin", reset_head_prompt),
    ("GET", ("onec-profiles",), "user", list_profiles),
    ("POST", ("onec-profiles",), "admin", create_profile),
    ("PUT", ("onec-profiles", "{}"), "admin", update_profile),
    ("DELETE", ("onec-profiles", "{}"), "admin", delete_profile),
    ("POST", ("onec-profiles", "{}", "activate"), "user", activate_profile),
    ("POST", ("onec-profiles", "{}", "test"), "admin", test_profile),
    ("GET", ("users",), "admin", list_users),
    ("POST", ("users",), "admin", create_user),
    ("PUT", ("users", "{}"), "admin", update_user),
    ("DELETE", ("users", "{}"), "admin", delete_user),
    ("GET", ("logs",), "admin", get_logs),
    ("PUT", ("logs", "level"), "admin", set_log_level),
    ("DELETE", ("logs",), "admin", clear_logs),
    ("GET", ("history", "{}"), "user", get_history),
    ("DELETE", ("history", "{}"), "user", delete_history),
    ("POST", ("chat",), "user", chat),
    ("POST", ("chat", "confirm"), "user", confirm),
    ("POST", ("upload",), "user", upload),
]


def route(method, segments):
    """(access, endpoint, ids) for the request; 404 or 405 when there is none."""
    allowed = []
    for r_method, pattern, access, endpoint in ROUTES:
        if len(pattern) != len(segments):
            continue
        ids = []
        for part, seg in zip(pattern, segments):
            if part == "{}" and seg:
                ids.append(seg)
            elif part != seg:
                break
        else:
            if r_method == method:
                return access, endpoint, ids
            allowed.append(r_method)
    if allowed:
        raise HttpError(405, "Метод не поддерживается; можно: " + ", ".join(allowed))
    raise not_found("Нет такого адреса API")
