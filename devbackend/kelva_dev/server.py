"""HTTP: the /api endpoints, CORS for the page origins, and the built client at /."""

import hmac
import json
import mimetypes
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

from . import endpoints
from .endpoints import Access
from .access import Principal
from .errors import HttpError
from .inbound import check_json_type, host_allowed, own_hosts, parse_json
from .journal import clip

JSON_LIMIT = 5 * 1024 * 1024
# An unread request body up to this size is read and dropped before answering, so
# the client gets the answer instead of a reset connection.
DRAIN_LIMIT = 64 * 1024 * 1024
CORS_METHODS = ("GET", "POST", "PUT", "DELETE")
CORS_HEADERS = ("x-kelva-token", "content-type")
# Connections served at once, well below the 1,024 open files a desktop session usually allows
# a process. When all are taken, the one that has waited longest for its request head goes.
MAX_CONNECTIONS = 200
# A request head (and an idle keep-alive connection) gets this long to arrive in full.
HEAD_SECONDS = 5.0
# The built client's policy, as the shell sends it with its embedded copy
# (web/shell/src/host/embedded_client.h): the pages load only their own files and talk only to
# the API; served over HTTP they must not be framed either.
CLIENT_CONTENT_SECURITY_POLICY = (
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' http://127.0.0.1:8000; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'"
)
CLIENT_HEADERS = [
    ("Cache-Control", "no-cache"),
    ("Content-Security-Policy", CLIENT_CONTENT_SECURITY_POLICY + "; frame-ancestors 'none'"),
]

mimetypes.add_type("text/javascript", ".js")
mimetypes.add_type("text/javascript", ".mjs")
mimetypes.add_type("text/css", ".css")
mimetypes.add_type("image/svg+xml", ".svg")
mimetypes.add_type("font/woff2", ".woff2")


class Request:
    def __init__(self, handler, method, path, query):
        self.handler = handler
        self.method = method
        self.path = path
        self.query = {k: v[0] for k, v in parse_qs(query, keep_blank_values=True).items()}
        self.headers = handler.headers
        self.client_address = handler.client_address[0]
        self.principal = None
        self.params = []
        self._json = None

    @property
    def content_length(self):
        return self.handler.content_length

    def body(self, limit):
        return self.handler.read_body(limit)

    def json(self):
        if self._json is None:
            check_json_type(self.headers.get("Content-Type", ""), self.content_length)
            self._json = parse_json(self.body(JSON_LIMIT))
        return self._json


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KelvaDev/1.0"
    # An answer goes out in one write with its head, up to this size: a head that came alone would
    # be taken by the page in one task and its body in another.
    wbufsize = 64 * 1024
    # Larger answers go out in several writes; on a kept-alive connection the later ones would
    # otherwise wait for the client's delayed acknowledgement (~40 ms a request).
    disable_nagle_algorithm = True
    # A body or an answer that stalls this long ends the connection (the head has HEAD_SECONDS).
    timeout = 30

    @property
    def app(self):
        return self.server.app

    def log_message(self, format, *args):
        pass

    def version_string(self):
        return self.server_version

    def handle_one_request(self):
        self.server.await_head(self.connection)
        super().handle_one_request()

    def do_GET(self):
        self.dispatch("GET")

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_OPTIONS(self):
        self.dispatch("OPTIONS")

    # --- body ------------------------------------------------------------------

    def read_body(self, limit):
        if self.body_read:
            return self.body_bytes
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise HttpError(411, "Нужен заголовок Content-Length")
        if self.content_length > limit:
            raise HttpError(413, "Тело запроса слишком большое")
        chunks, left = [], self.content_length
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                raise HttpError(400, "Тело запроса оборвалось")
            chunks.append(chunk)
            left -= len(chunk)
        self.body_read, self.body_bytes = True, b"".join(chunks)
        return self.body_bytes

    def drop_body(self):
        """Reads an unread body away, or gives up the connection when it is too big."""
        if self.body_read or self.content_length == 0:
            return
        if (
            self.content_length > DRAIN_LIMIT
            or "chunked" in self.headers.get("Transfer-Encoding", "").lower()
        ):
            self.close_connection = True
            return
        left = self.content_length
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
        self.body_read = True

    # --- answers -----------------------------------------------------------------

    def cors_headers(self):
        origin = self.headers.get("Origin")
        if origin and origin in self.app.origins:
            return [("Access-Control-Allow-Origin", origin), ("Vary", "Origin")]
        return [("Vary", "Origin")]

    def send(self, status, body, content_type, headers=()):
        self.drop_body()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Content-Type-Options", "nosniff")
        for name, value in list(headers) + self.cors_headers():
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value, headers=()):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send(
            status,
            body,
            "application/json; charset=utf-8",
            [("Cache-Control", "no-store"), *headers],
        )

    # --- dispatch ----------------------------------------------------------------

    def dispatch(self, method):
        self.body_read, self.body_bytes = False, b""
        if not self.server.head_arrived(self.connection):
            # Cut off while its head was still arriving: what came is not a whole request.
            self.close_connection = True
            return
        if not self.host_allowed():
            self.close_connection = True
            self.content_length = 0
            self.send_json(
                403,
                {
                    "error": "Запрос к этому сервису допускается"
                    " только по адресу 127.0.0.1 или localhost"
                },
            )
            return
        try:
            self.content_length = int(self.headers.get("Content-Length") or 0)
            if self.content_length < 0:
                raise ValueError
        except ValueError:
            self.content_length = 0
            self.close_connection = True
            self.send_json(400, {"error": "Неверный заголовок Content-Length"})
            return
        try:
            parts = urlsplit(self.path)
            if method == "OPTIONS":
                self.preflight()
            elif parts.path == "/api" or parts.path.startswith("/api/"):
                self.api(method, parts.path[len("/api") :], parts.query)
            elif method in ("GET", "HEAD"):
                self.static(parts.path)
            else:
                raise HttpError(404, "Нет такого адреса")
        except HttpError as e:
            self.send_json(e.status, {"error": e.message}, e.headers)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        except Exception:
            self.app.log.exception(f"сбой при обработке {method} {clip(self.path.split('?')[0])}")
            try:
                self.close_connection = True
                self.send_json(500, {"error": "Внутренняя ошибка сервиса; подробности в журнале"})
            except OSError:
                pass

    def host_allowed(self):
        return host_allowed(self.headers.get_all("Host") or [], self.server.allowed_hosts)

    def preflight(self):
        origin = self.headers.get("Origin")
        if not origin:
            self.send_json(200, {}, [("Allow", "GET, HEAD, POST, PUT, DELETE, OPTIONS")])
            return
        method = self.headers.get("Access-Control-Request-Method", "")
        wanted = [
            h.strip().lower()
            for h in self.headers.get("Access-Control-Request-Headers", "").split(",")
        ]
        if origin not in self.app.origins:
            raise HttpError(403, "Источник запроса не разрешён")
        if method not in CORS_METHODS or any(h and h not in CORS_HEADERS for h in wanted):
            raise HttpError(403, "Метод или заголовки запроса не разрешены")
        headers = [
            ("Access-Control-Allow-Methods", ", ".join(CORS_METHODS)),
            ("Access-Control-Allow-Headers", "X-Kelva-Token, Content-Type"),
            ("Access-Control-Max-Age", "600"),
        ]
        if self.headers.get("Access-Control-Request-Private-Network", "").lower() == "true":
            headers.append(("Access-Control-Allow-Private-Network", "true"))
        self.send_json(200, {}, headers)

    def authenticate(self):
        """The caller of a token, or None when the token is missing or rejected.
        In sign-in mode only sign-in tokens count: the API token that the shell hands
        to any page would otherwise bypass sign-in, roles and the posting right."""
        token = self.headers.get("X-Kelva-Token", "").strip()
        if not token:
            return None
        if self.app.auth_required:
            user = self.app.store.session_user(token)
            return None if user is None else Principal(user, token)
        presented = token.encode("utf-8", "surrogateescape")
        if hmac.compare_digest(presented, self.app.api_token.encode("utf-8")):
            return Principal(None, token)
        return None

    def api(self, method, path, query):
        if method == "HEAD":
            method = "GET"
        segments = [unquote(s) for s in path.strip("/").split("/")] if path.strip("/") else [""]
        route, ids = endpoints.route(method, segments)
        req = Request(self, method, path, query)
        req.params = ids
        if route.access is not Access.PUBLIC:
            req.principal = self.authenticate()
            if req.principal is None:
                raise HttpError(401, "Нужен действительный токен в заголовке X-Kelva-Token")
            if route.access is Access.ADMIN and not req.principal.is_admin:
                raise HttpError(403, "Только для администратора")
        if method != "GET" and route.log_body and self.app.journal.enabled("DEBUG"):
            self.app.journal.logger("http").data(
                f"{method} {clip('/api' + path)}", "payload:", req.json()
            )
        self.send_json(200, route.handler(self.app, req))

    def static(self, path):
        root = self.app.options.web_dist
        if not root or not os.path.isfile(os.path.join(root, "index.html")):
            raise HttpError(404, "Клиент не собран: выполните make build-web")
        root = os.path.realpath(root)
        relative = unquote(path).lstrip("/") or "index.html"
        if "\x00" in relative:
            raise HttpError(400, "Недопустимый путь")
        target = os.path.realpath(os.path.join(root, relative))
        if os.path.commonpath([root, target]) != root:
            raise HttpError(404, "Нет такого файла")
        if not os.path.isfile(target):
            # Paths without an extension belong to the single page itself.
            if "." in os.path.basename(relative):
                raise HttpError(404, "Нет такого файла")
            target = os.path.join(root, "index.html")
        with open(target, "rb") as f:
            body = f.read()
        content_type = mimetypes.guess_type(target)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type == "application/json":
            content_type += "; charset=utf-8"
        self.send(200, body, content_type, CLIENT_HEADERS)


class Server(ThreadingHTTPServer):
    """Binds its port at once; `attach` gives it the app (nothing in the data folder is touched
    before the port is ours)."""

    daemon_threads = True
    request_queue_size = 64

    def __init__(self, host, port, app=None):
        self._open = {}  # connection → deadline of its request head, or None while it is served
        self._open_lock = threading.Lock()
        self._stopped = threading.Event()
        super().__init__((host, port), Handler)
        threading.Thread(target=self._watch_heads, daemon=True).start()
        if app is not None:
            self.attach(app)

    def attach(self, app):
        self.app = app
        self.allowed_hosts = own_hosts(self.port, app.origins)

    @property
    def port(self):
        return self.server_address[1]

    def server_bind(self):
        if os.name == "nt":
            # There SO_REUSEADDR lets a second socket bind a port that is listened on.
            self.allow_reuse_address = False
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        super().server_bind()

    # --- connections ---------------------------------------------------------------

    def process_request(self, request, client_address):
        with self._open_lock:
            if len(self._open) >= MAX_CONNECTIONS:
                waiting = [
                    (deadline, s) for s, deadline in self._open.items() if deadline is not None
                ]
                if not waiting:
                    self._refuse(request)
                    return
                self._drop(min(waiting, key=lambda w: w[0])[1])
            self._open[request] = time.monotonic() + HEAD_SECONDS
        super().process_request(request, client_address)

    def _refuse(self, request):
        body = json.dumps(
            {"error": "Сервис перегружен: слишком много соединений"}, ensure_ascii=False
        ).encode()
        head = (
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        )
        head += f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n"
        try:
            request.settimeout(1)
            request.sendall(head.encode() + body)
        except OSError:
            pass
        self.shutdown_request(request)

    def _drop(self, connection):
        """Ends a connection that is waiting for its head (the lock is held)."""
        del self._open[connection]
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def await_head(self, connection):
        with self._open_lock:
            if connection in self._open:
                self._open[connection] = time.monotonic() + HEAD_SECONDS

    def head_arrived(self, connection):
        """Marks the connection as being served; False when it was cut off meanwhile."""
        with self._open_lock:
            if connection not in self._open:
                return False
            self._open[connection] = None
            return True

    def _watch_heads(self):
        while not self._stopped.wait(0.25):
            now = time.monotonic()
            with self._open_lock:
                for connection, deadline in list(self._open.items()):
                    if deadline is not None and deadline < now:
                        self._drop(connection)

    def handle_error(self, request, client_address):
        # A connection cut off here or reset by its peer is no fault to report.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)

    def shutdown_request(self, request):
        with self._open_lock:
            self._open.pop(request, None)
        super().shutdown_request(request)

    def start_background(self):
        """Serves on a thread of its own (tests); returns the thread."""
        thread = threading.Thread(
            target=self.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True
        )
        thread.start()
        return thread

    def stop(self):
        self.shutdown()
        self.server_close()

    def server_close(self):
        self._stopped.set()
        super().server_close()
