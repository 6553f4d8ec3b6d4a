"""Checks and readers of what a request brings: its Host, its media type, its JSON body."""

import json
from urllib.parse import urlsplit

from .errors import HttpError


def own_hosts(port, origins):
    """The Host values that name this service: its loopback names, with and without the port,
    and the hosts of the page origins allowed cross-origin."""
    hosts = {f"127.0.0.1:{port}", f"localhost:{port}", "127.0.0.1", "localhost"}
    hosts.update(urlsplit(o).netloc.lower() for o in origins if urlsplit(o).netloc)
    return hosts


def host_allowed(hosts, allowed):
    """A page that some other name resolves to 127.0.0.1 (DNS rebinding) sends its own name
    as Host; only our own names pass, in any case. Clients that send no Host are no browser;
    more than one is no request a browser sends."""
    return len(hosts) <= 1 and all(h.strip().lower() in allowed for h in hosts)


def is_json_type(content_type):
    """True for application/json, with parameters or without, in any case."""
    return content_type.split(";")[0].strip().lower() == "application/json"


def check_json_type(content_type, length):
    # Only JSON bodies: a cross-site form can send text/plain without asking first.
    if length > 0 and not is_json_type(content_type):
        raise HttpError(415, "Тело запроса должно быть JSON (Content-Type: application/json)")


def parse_json(raw):
    """The JSON value of a body ({} when it is blank); 400 when it is not JSON in UTF-8."""
    if not raw.strip():
        return {}
    try:
        value = json.loads(raw.decode("utf-8"))
        # A \ud800 escape with no partner is valid JSON but no text: it could be neither stored
        # nor logged.
        json.dumps(value, ensure_ascii=False).encode("utf-8")
        return value
    except UnicodeEncodeError:
        raise HttpError(
            400, "Некорректный JSON: строка с непарной суррогатной половиной (\\uD800–\\uDFFF)"
        )
    except UnicodeDecodeError:
        raise HttpError(400, "Тело запроса не в кодировке UTF-8")
    except ValueError as e:
        raise HttpError(400, f"Некорректный JSON: {e}")
    except RecursionError:
        raise HttpError(400, "Некорректный JSON: слишком глубокая вложенность")
