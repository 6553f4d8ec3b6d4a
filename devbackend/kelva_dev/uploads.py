"""Reading a multipart upload with one part named "file"."""

import email.parser
import email.policy
import re

from .errors import HttpError, bad_request

# Room for the multipart framing around the file itself.
FRAMING = 64 * 1024


def limit_text(limit):
    if limit >= 1024 * 1024:
        return f"{limit / (1024 * 1024):g} МБ"
    if limit >= 1024:
        return f"{limit / 1024:g} КБ"
    return f"{limit} Б"


def too_large(limit):
    return HttpError(413, f"Файл слишком большой: можно не больше {limit_text(limit)}")


def display_name(raw):
    """The client's file name, kept for display only: no folders, no control characters."""
    name = re.split(r"[/\\]", raw or "")[-1]
    name = "".join(ch for ch in name if ch.isprintable()).strip()
    return name[:255] or "file"


def parse_upload(req, limit):
    """(file name, content type, bytes) of the upload; 400 or 413 when it is unusable."""
    content_type = req.headers.get("Content-Type", "")
    if (
        not content_type.lower().startswith("multipart/form-data")
        or "boundary=" not in content_type
    ):
        raise bad_request("Ожидается multipart/form-data с частью «file»")
    if req.content_length > limit + FRAMING:
        raise too_large(limit)
    body = req.body(limit + FRAMING)
    head = f"Content-Type: {content_type}\r\n\r\n".encode("latin-1", "replace")
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    if not message.is_multipart():
        raise bad_request("Тело запроса не разбирается как multipart/form-data")
    for part in message.iter_parts():
        if part.get_param("name", header="content-disposition") != "file":
            continue
        data = part.get_payload(decode=True) or b""
        if len(data) > limit:
            raise too_large(limit)
        return display_name(part.get_filename()), part.get_content_type(), data
    raise bad_request("В запросе нет части «file»")
