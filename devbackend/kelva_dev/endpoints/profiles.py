"""1С connection profiles (the password is never returned) and the active one."""

from ..errors import bad_request, not_found
from ..journal import clip
from ..validate import body_fields, flag, number, text
from .table import Access, Route

PROFILE_FIELDS = {
    "name": text,
    "base_url": text,
    "login": text,
    "password": text,
    "verify_ssl": flag,
    "timeout": number,
    "legacy": flag,
}


def check_profile(app, profile):
    """The connection test's answer, without contacting anything."""
    if profile is None:
        return {"ok": False, "message": "Нет активной базы 1С"}
    name = profile["name"] or profile["base_url"]
    if not profile["base_url"].startswith(("http://", "https://")):
        result = {
            "ok": False,
            "message": f"База «{name}»: адрес должен начинаться с http:// или https://",
        }
    elif not profile["login"]:
        result = {"ok": False, "message": f"База «{name}»: не задан логин"}
    elif not profile["password_set"]:
        result = {"ok": False, "message": f"База «{name}»: не задан пароль"}
    else:
        result = {
            "ok": True,
            "message": f"Подключение к базе «{name}» установлено: {profile['base_url']}",
        }
    log = app.journal.logger("onec_client")
    (log.info if result["ok"] else log.warning)(
        "проверка подключения: " + clip(result["message"], 600)
    )
    return result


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
    app.journal.logger("settings").info(
        f"добавлена база 1С «{clip(profile['name'])}» ({profile['id']})"
    )
    return profile


def update_profile(app, req):
    body = _profile_body(req, creating=False)
    profile = app.store.update_profile(req.params[0], body)
    app.journal.logger("settings").info(
        f"база 1С {profile['id']}: изменены поля " + ", ".join(sorted(body))
    )
    return profile


def delete_profile(app, req):
    app.store.delete_profile(req.params[0])
    app.journal.logger("settings").info(f"удалена база 1С {clip(req.params[0])}")
    return {}


def activate_profile(app, req):
    app.store.activate_profile(req.params[0])
    app.journal.logger("onec_client").info(f"активна база 1С {clip(req.params[0])}")
    return {"active_profile_id": req.params[0]}


def test_profile(app, req):
    profile = app.store.profile(req.params[0])
    if profile is None:
        raise not_found("База 1С не найдена")
    return check_profile(app, profile)


ROUTES = [
    Route("GET", "/onec-profiles", Access.USER, list_profiles),
    Route("POST", "/onec-profiles", Access.ADMIN, create_profile),
    Route("PUT", "/onec-profiles/{id}", Access.ADMIN, update_profile),
    Route("DELETE", "/onec-profiles/{id}", Access.ADMIN, delete_profile),
    Route("POST", "/onec-profiles/{id}/activate", Access.USER, activate_profile),
    Route("POST", "/onec-profiles/{id}/test", Access.ADMIN, test_profile),
]
