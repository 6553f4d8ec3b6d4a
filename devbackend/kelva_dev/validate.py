"""Checks of request bodies: every wrong shape becomes a 400 with a clear message."""

import math

from .errors import bad_request


def text(value):
    return isinstance(value, str)


def flag(value):
    return isinstance(value, bool)


def number(value):
    # JSON true/false arrive as bool, which Python also counts as int.
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        return False
    try:
        return math.isfinite(float(value))
    except OverflowError:
        return False


def texts(value):
    return isinstance(value, list) and all(isinstance(v, str) for v in value)


def context(value):
    """The chat context: a list of {role, content?} with texts."""
    return isinstance(value, list) and all(
        isinstance(item, dict)
        and isinstance(item.get("role"), str)
        and isinstance(item.get("content", ""), str)
        for item in value
    )


def one_of(*choices):
    def check(value):
        return value in choices

    check.choices = choices
    return check


DESCRIPTIONS = {
    text: "строкой",
    flag: "логическим значением (true/false)",
    number: "числом",
    texts: "списком строк",
    context: "списком объектов {role, content} со строками",
}


def describe(check):
    if hasattr(check, "choices"):
        return "одним из: " + ", ".join(f"«{c}»" for c in check.choices)
    return DESCRIPTIONS[check]


def body_fields(body, fields, required=()):
    """The members of a JSON object body, checked against `fields` (name → check).
    Unknown members and wrong types are refused; nothing is changed by a refused body."""
    if not isinstance(body, dict):
        raise bad_request("Тело запроса должно быть JSON-объектом")
    unknown = [k for k in body if k not in fields]
    if unknown:
        raise bad_request("Неизвестные поля: " + ", ".join(f"«{k}»" for k in unknown))
    for name in required:
        if name not in body:
            raise bad_request(f"Не хватает поля «{name}»")
    for name, value in body.items():
        if not fields[name](value):
            raise bad_request(f"Поле «{name}» должно быть {describe(fields[name])}")
    return body
