"""The settings record: providers, keys (never returned), posting options, head prompt."""

from .. import seed
from ..errors import bad_request
from ..validate import body_fields, flag, number, one_of, text
from .profiles import check_profile
from .table import Access, Route

PROVIDER_LABELS = {
    "gemini": "Gemini",
    "openai": "OpenAI",
    "anthropic": "Anthropic",
    "openrouter": "OpenRouter",
}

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


def test_onec(app, req):
    return check_profile(app, app.store.active_profile())


def reset_head_prompt(app, req):
    app.store.update_settings({"head_system_prompt": seed.DEFAULT_HEAD_PROMPT})
    app.journal.logger("settings").info("промпт головного агента сброшен к стандартному")
    return {}


ROUTES = [
    Route("GET", "/settings", Access.ADMIN, get_settings),
    Route("PUT", "/settings", Access.ADMIN, put_settings),
    Route("POST", "/settings/test-llm", Access.ADMIN, test_llm),
    Route("POST", "/settings/test-onec", Access.ADMIN, test_onec),
    Route("POST", "/settings/reset-head-prompt", Access.ADMIN, reset_head_prompt),
]
