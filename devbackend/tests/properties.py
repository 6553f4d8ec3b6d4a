"""Properties of the readers of outside input, one target each: what it is fed (a Hypothesis
strategy) and what must hold for every input. The unit suite runs each for a few hundred
derandomised cases (test_properties.py); fuzz.py runs them for as long as it is given."""

import email.message
import json
import os
import re
import string
import tempfile
from dataclasses import dataclass
from typing import Callable

from hypothesis import strategies as st

from kelva_dev import journal
from kelva_dev.errors import HttpError
from kelva_dev.inbound import check_json_type, host_allowed, is_json_type, own_hosts, parse_json
from kelva_dev.uploads import parse_upload


@dataclass(frozen=True)
class Target:
    name: str
    strategy: st.SearchStrategy
    check: Callable


# Any text, lone surrogates included: a JSON body can carry them as \ud800 escapes.
ANY_TEXT = st.text(st.characters(blacklist_categories=()), max_size=40)
LINE_BREAKS = "\r\n\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029"
HOSTILE_TEXT = st.lists(
    st.one_of(ANY_TEXT, st.sampled_from(list(LINE_BREAKS)), st.just("1999-01-01 00:00:00,000 ")),
    max_size=8,
).map("".join)
SCALARS = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-(10**30), 10**30),
    st.floats(allow_nan=False, allow_infinity=False),
    ANY_TEXT,
)
JSON_VALUES = st.recursive(
    SCALARS,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(ANY_TEXT, inner, max_size=4),
    max_leaves=16,
)


def has_surrogate(value):
    if isinstance(value, str):
        return any("\ud800" <= c <= "\udfff" for c in value)
    if isinstance(value, list):
        return any(has_surrogate(v) for v in value)
    if isinstance(value, dict):
        return any(has_surrogate(k) or has_surrogate(v) for k, v in value.items())
    return False


def mixed_case(text):
    """Strategy: the text with each letter in either case."""
    return st.lists(st.booleans(), min_size=len(text), max_size=len(text)).map(
        lambda flips: "".join(c.upper() if f else c.lower() for c, f in zip(text, flips))
    )


PARAMS = st.sampled_from(["", "; charset=utf-8", ";charset=UTF-8", " ; x=y", '; a="b;c"'])
BLANKS = st.sampled_from(["", " ", "\t", "  "])


def media_type(essence):
    """Strategy: a Content-Type header of this type, in any case, with blanks and parameters."""
    return st.tuples(BLANKS, mixed_case(essence), BLANKS, PARAMS).map("".join)


# Types a cross-site form or a no-preflight fetch can send.
FORM_TYPES = ["text/plain", "application/x-www-form-urlencoded", "multipart/form-data"]
NEAR_JSON = ["application/json5", "application/jsonx", "application/json-patch+json", "json"]
HEADER_TEXT = st.text(st.characters(min_codepoint=0, max_codepoint=255), max_size=40)
CONTENT_TYPES = st.one_of(
    media_type("application/json"),
    st.sampled_from(FORM_TYPES + NEAR_JSON).flatmap(media_type),
    HEADER_TEXT,
)


class NotKnown:
    pass


NOT_KNOWN = NotKnown()


def mutated(data):
    """Strategy: the bytes with one byte inserted, removed or replaced."""
    if not data:
        return st.binary(max_size=1)
    return st.tuples(st.integers(0, len(data) - 1), st.integers(0, 255), st.integers(0, 2)).map(
        lambda m: (
            data[: m[0]] + bytes([m[1]]) + data[m[0] :],
            data[: m[0]] + data[m[0] + 1 :],
            data[: m[0]] + bytes([m[1]]) + data[m[0] + 1 :],
        )[m[2]]
    )


def encoded(value, ascii_only):
    text = json.dumps(value, ensure_ascii=ascii_only or has_surrogate(value))
    return text.encode("utf-8")


ENCODED_VALUES = st.tuples(JSON_VALUES, st.booleans()).map(lambda v: (encoded(*v), v[0]))
DEEP = st.tuples(
    st.integers(0, 3000), st.sampled_from([("[", "]"), ('{"a":', "}"), ('{"password":[', "]}")])
).map(lambda d: ((d[1][0] * d[0] + "1" + d[1][1] * d[0]).encode(), NOT_KNOWN))
BODIES = st.one_of(
    ENCODED_VALUES,
    DEEP,
    ENCODED_VALUES.flatmap(lambda e: mutated(e[0])).map(lambda raw: (raw, NOT_KNOWN)),
    st.binary(max_size=64).map(lambda raw: (raw, NOT_KNOWN)),
    st.sampled_from([b"", b" ", b"\r\n\t "]).map(lambda raw: (raw, {})),
)


def check_json_body(example):
    """The JSON body reader answers a value or 400/415, never fails otherwise. Only JSON is
    taken; a value it takes can be stored (UTF-8) and written to the DEBUG log; a body that is
    the JSON text of a value gives that value back."""
    content_type, (raw, expected) = example
    try:
        check_json_type(content_type, len(raw))
        value = parse_json(raw)
    except HttpError as e:
        assert e.status in (400, 415), e.status
        assert e.status != 415 or (raw and not is_json_type(content_type))
        if expected is not NOT_KNOWN and is_json_type(content_type):
            assert has_surrogate(expected), (raw, e.message)
        return
    assert not raw or is_json_type(content_type), content_type
    json.dumps(value, ensure_ascii=False).encode("utf-8")
    json.dumps(journal.mask(value), ensure_ascii=False).encode("utf-8")
    if expected is not NOT_KNOWN:
        assert not has_surrogate(expected)
        assert value == expected, (value, expected)


def standard_type(content_type):
    """The type a standard parser reads from the header, or None where it reads none."""
    if any(c in content_type for c in "\r\n\x00"):
        return None
    message = email.message.Message()
    try:
        message["Content-Type"] = content_type
        return message.get_content_type()
    except Exception:
        return None


def check_content_type(example):
    """Taken as JSON: every spelling of application/json and nothing that a standard parser
    reads as another type; never a type a cross-site form can send."""
    family, content_type = example
    taken = is_json_type(content_type)
    if family == "json":
        assert taken, content_type
    if family == "form":
        assert not taken, content_type
    if taken:
        assert standard_type(content_type) in ("application/json", None), content_type


CONTENT_TYPE_CASES = st.one_of(
    st.tuples(st.just("json"), media_type("application/json")),
    st.tuples(st.just("form"), st.sampled_from(FORM_TYPES + NEAR_JSON).flatmap(media_type)),
    st.tuples(st.just("any"), HEADER_TEXT),
)


def edits(text):
    """Strategy: the text with a few characters inserted, removed or replaced."""
    return st.lists(
        st.tuples(
            st.integers(0, 1000), st.sampled_from(".:@-_ 0123456789aA\x00é/\\"), st.integers(0, 2)
        ),
        min_size=1,
        max_size=3,
    ).map(lambda changes: _apply(text, changes))


def _apply(text, changes):
    for at, ch, kind in changes:
        i = at % (len(text) + 1)
        text = (text[:i] + ch + text[i:], text[:i] + text[i + 1 :], text[:i] + ch + text[i + 1 :])[
            kind
        ]
    return text


ORIGINS = st.lists(
    st.tuples(
        st.sampled_from(["http", "https"]),
        st.sampled_from(["app.example", "kelva.local", "127.0.0.2"]),
        st.integers(1, 65535),
    ).map(lambda o: f"{o[0]}://{o[1]}:{o[2]}"),
    max_size=2,
)


@st.composite
def host_cases(draw):
    port = draw(st.integers(1, 65535))
    origins = draw(ORIGINS)
    allowed = own_hosts(port, origins)
    own = draw(st.sampled_from(sorted(allowed)))
    kind = draw(st.sampled_from(["own", "near", "any", "twice"]))
    if kind == "own":
        hosts = [draw(BLANKS) + draw(mixed_case(own)) + draw(BLANKS)]
    elif kind == "near":
        hosts = [draw(edits(own))]
    elif kind == "any":
        hosts = [draw(HEADER_TEXT)]
    else:
        hosts = [draw(mixed_case(own)), draw(st.one_of(mixed_case(own), HEADER_TEXT))]
    return port, origins, kind, hosts


def check_host(example):
    """Only this service's own names pass, in any case and with blanks around: the loopback
    names with and without the port and the allowed origins' hosts. A near miss (another port,
    a longer name, user information) never passes, nor a second Host."""
    port, origins, kind, hosts = example
    allowed = own_hosts(port, origins)
    passed = host_allowed(hosts, allowed)
    if kind == "own":
        assert passed, hosts
    elif kind == "twice":
        assert not passed, hosts
    else:
        assert passed == (hosts[0].strip().lower() in allowed), (hosts, sorted(allowed))


class Headers(dict):
    def get(self, key, default=None):
        return super().get(key, default)


class UploadRequest:
    """What parse_upload reads of a request."""

    def __init__(self, content_type, body):
        self.headers = Headers({"Content-Type": content_type})
        self.content_length = len(body)
        self._body = body

    def body(self, limit):
        return self._body[: limit + 1]


BOUNDARY_CHARS = string.ascii_letters + string.digits + "'()+_,-./:=?"
# A file's own name as a browser writes it in filename="..." (quotes, CR and LF escaped),
# after folders that the reader must drop.
BASE_NAME = st.text(
    st.characters(blacklist_categories=("Cs",), blacklist_characters='"\r\n/\\').filter(
        str.isprintable
    ),
    max_size=60,
)
FOLDERS = st.lists(st.sampled_from(["..", "C:", "tmp", "папка", ""]), max_size=3)
UPLOAD_LIMIT = 4096


def part(boundary, disposition, content_type, data):
    head = f"--{boundary}\r\nContent-Disposition: {disposition}\r\n"
    if content_type:
        head += f"Content-Type: {content_type}\r\n"
    return head.encode("utf-8") + b"\r\n" + data + b"\r\n"


@st.composite
def uploads(draw):
    boundary = draw(st.text(st.sampled_from(BOUNDARY_CHARS), min_size=1, max_size=70))
    data = draw(st.binary(max_size=UPLOAD_LIMIT + 16))
    base = draw(BASE_NAME)
    filename = "/".join(draw(FOLDERS) + [base])
    file_type = draw(st.sampled_from(["text/plain", "application/octet-stream", "text/csv", ""]))
    before = draw(st.lists(st.binary(max_size=20), max_size=2))
    body = b"".join(part(boundary, 'form-data; name="note"', "", b) for b in before)
    body += part(boundary, f'form-data; name="file"; filename="{filename}"', file_type, data)
    body += f"--{boundary}--\r\n".encode()
    # A browser picks a boundary that occurs nowhere in what it sends.
    well_formed = not any(boundary.encode() in b for b in [data, filename.encode(), *before])
    content_type = f'multipart/form-data; boundary="{boundary}"'
    kind = draw(st.sampled_from(["well-formed", "mutated", "any"]))
    if kind == "mutated" or not well_formed:
        body = draw(mutated(body))
        return "mutated", content_type, body, None
    if kind == "any":
        return "any", draw(HEADER_TEXT), draw(st.binary(max_size=200)), None
    return "well-formed", content_type, body, (base, data)


def check_upload(example):
    """The multipart reader answers the file or 400/413, never fails otherwise. A well-formed
    upload gives back its bytes unchanged (413 above the limit) and a display name with no
    folders and no control characters."""
    kind, content_type, body, sent = example
    try:
        name, file_type, data = parse_upload(UploadRequest(content_type, body), UPLOAD_LIMIT)
    except HttpError as e:
        assert e.status in (400, 413), e.status
        if sent is not None:
            assert e.status == 413 and len(sent[1]) > UPLOAD_LIMIT, (e.status, e.message)
        return
    assert len(data) <= UPLOAD_LIMIT
    assert 1 <= len(name) <= 255 and not set(name) & set("/\\")
    assert all(c.isprintable() for c in name), name
    if sent is not None:
        assert data == sent[1]
        assert name == (sent[0].strip()[:255] or "file"), (name, sent[0])


class LogFile:
    """A journal in a folder of its own, emptied before each case."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelva-log-property-")
        self.journal = journal.Journal(os.path.join(self.dir, "kelva.log"), "DEBUG")

    def lines(self):
        with open(self.journal.path, encoding="utf-8", errors="replace", newline="") as f:
            return f.read()


_log = None


def log_file():
    global _log
    if _log is None:
        _log = LogFile()
    return _log


RECORD = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(WARNING|DEBUG)\] kelva\.property: ")
LOG_CASES = st.one_of(
    st.tuples(st.just("message"), HOSTILE_TEXT),
    st.tuples(st.just("data"), st.tuples(HOSTILE_TEXT, JSON_VALUES)),
    st.tuples(st.just("deep"), st.integers(0, 3000)),
)


def check_log_line(example):
    """Whatever a message or a DEBUG payload holds, the journal writes one record: one line
    that begins with the stamp, level and logger, and reads back as that one line."""
    kind, value = example
    log = log_file()
    log.journal.clear()
    logger = log.journal.logger("property")
    if kind == "message":
        logger.warning(value)
    elif kind == "data":
        logger.data(value[0], "payload:", value[1])
    else:
        deep = "leaf"
        for _ in range(value):
            deep = {"a": [deep]}
        logger.data("deep", "payload:", deep)
    text = log.lines()
    assert text.endswith("\n") and len(text.splitlines()) == 1, repr(text[:300])
    assert RECORD.match(text), repr(text[:300])
    assert log.journal.read(10)[0] == [text[:-1]]


TARGETS = [
    Target("json-body", st.tuples(CONTENT_TYPES, BODIES), check_json_body),
    Target("content-type", CONTENT_TYPE_CASES, check_content_type),
    Target("host", host_cases(), check_host),
    Target("multipart", uploads(), check_upload),
    Target("log-line", LOG_CASES, check_log_line),
]
