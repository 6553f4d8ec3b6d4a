"""End-to-end tests of the shell: the real executable in a real window under Xvfb, with a
real backend process on 127.0.0.1:8000."""

import json
import re
import time
import unittest
import urllib.request

from harness import (
    REPO,
    LocalSite,
    ShellTestCase,
    healthy,
    port_listening,
    process_alive,
    sha256,
    wait_for,
)

START = [
    "=== старт Kelva ===",
    "server.txt нигде не найден — локальный режим",
    "локальный режим: создаю окно (bundled webapp)",
]


def start_lines(shell, project):
    """The start of a local-mode log: server.txt looked for beside the executable, in the
    working directory and in the project root (both the project here)."""
    missing = [
        f"нет server.txt: {d}/server.txt" for d in (shell.exe.parent, project.dir, project.dir)
    ]
    return START[:1] + missing + START[1:]


STARTED = "backend запущен (python run.py --backend-only)"
JOINED = "backend уже запущен на :8000 — подключаемся к существующему"
READY = "backend готов (health ok)"
DIST = REPO / "web/dist"


def send_message(shell, text):
    """Types a message into the conversation pane of the window and sends it."""
    # The pane is the final one once the header names the active 1С base (it is rebuilt
    # then), and it takes messages once its stored history is in.
    wait_for(
        lambda: shell.evaluate(
            "return document.querySelector('header')?.textContent.includes('Бухгалтерия (демо)')"
        ),
        20,
        what="the conversation pane",
    )
    composer = "document.querySelector('textarea[placeholder=\"Напишите сообщение…\"]')"
    wait_for(
        lambda: shell.evaluate(f"return {composer}?.disabled === false"), 20, what="the composer"
    )
    shell.evaluate(
        f"""
        const box = {composer};
        const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
        setValue.call(box, {json.dumps(text)});
        box.dispatchEvent(new Event("input", {{ bubbles: true }}));
        await new Promise((done) => requestAnimationFrame(done));
        [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Отправить")).click();
        return true;
        """
    )


class ShellTest(ShellTestCase):
    def watch_until_visible(self, shell, timeout=40):
        """Polls until the main window is visible; returns the log as it stood then. The
        window is looked at first and the log read afterwards, so a line missing from that
        log had not been written when the window was already visible. The wall-clock time
        it was first seen visible is kept in self.visible_at."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            seen_at = time.time()
            windows = shell.visible_windows()
            log = shell.log()
            if windows:
                self.visible_at = seen_at
                return windows[0], log
            self.assertIsNone(shell.proc.poll(), shell.output())
            time.sleep(0.05)
        self.fail(f"the window never became visible; log: {shell.log()}\n{shell.output()}")

    def wait_for_app_page(self, shell):
        wait_for(
            lambda: shell.evaluate("return [location.href, document.readyState]")
            == ["kelva://localhost/index.html", "complete"],
            20,
            what="the app page to load",
        )

    def close_and_check_backend_ended(self, shell, window):
        children = shell.backend_children()
        self.assertEqual(len(children), 1, "exactly one backend child")
        shell.request_close(window)
        self.assertEqual(shell.wait_exit(), 0, shell.output())
        # The shell waits for its child before it lets the window close, so by the time it
        # has exited the child is gone too (not merely orphaned).
        self.assertFalse(process_alive(children[0]), "backend outlived the shell")
        self.assertFalse(port_listening())

    def test_cold_start_logs_in_order_and_shows_the_window_when_healthy(self):
        project = self.project()
        shell = self.shell(project)
        window, log_at_show = self.watch_until_visible(shell)
        self.assertEqual(log_at_show, start_lines(shell, project) + [STARTED, READY])
        self.assertEqual(shell.log(), start_lines(shell, project) + [STARTED, READY])
        self.assertTrue(healthy())

        self.assertEqual(shell.window_geometry(window), (1280, 800))
        # The client drew something: more than the blank page's single colour.
        wait_for(lambda: shell.screenshot_colours(window) > 2, 20, what="the page to paint")

        self.close_and_check_backend_ended(shell, window)
        self.assertEqual(
            shell.log(), start_lines(shell, project) + [STARTED, READY]
        )  # nothing after the close

    def test_window_waits_while_the_backend_is_not_ready_and_the_page_loads_behind_it(self):
        project = self.project("fixture")
        shell = self.shell(project, automation=True, env={"KELVA_FIXTURE_DELAY": "3"})
        window, log_at_show = self.watch_until_visible(shell)
        self.assertIn(READY, log_at_show)
        # Seen visible no earlier than the backend started to listen (3 s after its start).
        listening_at = project.listening_at()
        self.assertGreaterEqual(self.visible_at, listening_at, "shown before the backend was up")
        # The page loaded behind the hidden window meanwhile, laid out at the window's size.
        self.wait_for_app_page(shell)
        page_start = shell.evaluate("return performance.timeOrigin") / 1000
        self.assertLess(page_start, listening_at, "the page waited for the window to be shown")
        self.assertEqual(shell.evaluate("return [innerWidth, innerHeight]"), [1280, 800])
        self.close_and_check_backend_ended(shell, window)

    def test_joined_backend_keeps_running_after_the_close(self):
        project = self.project()
        backend = project.start_backend()
        self.addCleanup(lambda: (backend.kill(), backend.wait()))
        wait_for(healthy, 30, what="our own backend")

        shell = self.shell(project)
        window, log_at_show = self.watch_until_visible(shell)
        self.assertEqual(log_at_show, start_lines(shell, project) + [JOINED, READY])
        self.assertEqual(shell.backend_children(), [])
        shell.request_close(window)
        self.assertEqual(shell.wait_exit(), 0)
        self.assertIsNone(backend.poll(), "the joined backend was stopped")
        self.assertTrue(healthy())

    def test_without_a_display_the_shell_ends_before_logging(self):
        project = self.project()
        shell = self.shell(project, env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        self.assertEqual(shell.wait_exit(), 1)
        self.assertRegex(shell.output(), r"^Kelva: ошибка инициализации GTK: \S")
        self.assertFalse(shell.log_path.exists(), "the log holds nothing for such a run")
        self.assertFalse(port_listening())

    def test_page_is_the_embedded_client_and_gets_the_token(self):
        project = self.project()
        shell = self.shell(project, automation=True)
        self.watch_until_visible(shell)
        self.wait_for_app_page(shell)

        self.assertEqual(shell.evaluate("return location.href"), "kelva://localhost/index.html")
        dist_title = re.search(r"<title>(.*)</title>", (DIST / "index.html").read_text()).group(1)
        self.assertEqual(shell.evaluate("return document.title"), dist_title)
        # The module script ran: the client rendered into its root.
        self.assertGreater(
            shell.evaluate("return document.getElementById('root').childElementCount"), 0
        )

        # Every file of the built client is served from the executable, byte for byte.
        files = sorted("/" + str(p.relative_to(DIST)) for p in DIST.rglob("*") if p.is_file())
        served = shell.evaluate(
            """
            const out = {};
            for (const path of %s) {
              const response = await fetch(path);
              const bytes = await response.arrayBuffer();
              const digest = await crypto.subtle.digest("SHA-256", bytes);
              out[path] = {
                status: response.status,
                type: response.headers.get("content-type"),
                sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
              };
            }
            for (const path of ["/missing.js", "/assets/../../etc/passwd", "/%%2e%%2e/etc/passwd"]) {
              out[path] = { status: (await fetch(path)).status };
            }
            return out;
            """
            % json.dumps(files)
        )
        for path in files:
            self.assertEqual(served[path]["status"], 200, path)
            self.assertEqual(served[path]["sha"], sha256(DIST / path.lstrip("/")), path)
            if path.endswith(".js"):
                self.assertEqual(served[path]["type"], "text/javascript")
        for path in ["/missing.js", "/assets/../../etc/passwd", "/%2e%2e/etc/passwd"]:
            self.assertEqual(served[path]["status"], 404, path)

        # The backend accepts the app origin across origins (the shell passed it along).
        self.assertEqual(
            shell.evaluate(
                "const r = await fetch('http://127.0.0.1:8000/api/health');"
                " return [r.status, (await r.text()).length > 0]"
            ),
            [200, True],
        )

        token = project.token()
        self.assertTrue(token)
        self.assertEqual(
            shell.evaluate("return await __HOST__.core.invoke('get_api_token')"), token
        )
        self.assertEqual(
            shell.evaluate(
                "try { await __HOST__.core.invoke('get_api_token', {x: 1}); return 'ok' }"
                " catch (e) { return String(e) }"
            ),
            "ok",
        )
        self.assertNotEqual(
            shell.evaluate(
                "try { await __HOST__.core.invoke('read_file'); return 'answered' }"
                " catch (e) { return 'refused' }"
            ),
            "answered",
        )

    def test_a_message_sent_from_the_window_gets_the_backends_reply(self):
        # The whole path inside WebKit: the token from the bridge, the cross-origin calls from
        # the app origin with the token header, and the reply drawn in the conversation.
        project = self.project()
        if project.kind != "devbackend":
            self.skipTest("needs the development backend")
        shell = self.shell(project, automation=True)
        self.watch_until_visible(shell)
        self.wait_for_app_page(shell)
        send_message(shell, "Покажи выписку")
        messages = "return [...document.querySelectorAll('[data-testid=message]')].map((m) => m.textContent)"
        try:
            wait_for(lambda: len(shell.evaluate(messages)) == 2, 20, what="the reply")
        except AssertionError:
            self.fail(
                "no reply; the page reads:\n" + shell.evaluate("return document.body.innerText")
            )
        sent, reply = shell.evaluate(messages)
        self.assertIn("Покажи выписку", sent)
        self.assertIn("Выписка по расчётному счёту", reply)

        # The backend stored the exchange under the token the page was handed.
        request = urllib.request.Request(
            "http://127.0.0.1:8000/api/history/main%3A__head__",
            headers={"X-Kelva-Token": project.token()},
        )
        with urllib.request.urlopen(request, timeout=5) as answer:
            history = json.load(answer)["messages"]
        self.assertEqual([m["role"] for m in history], ["user", "assistant"])
        self.assertEqual(history[0]["text"], "Покажи выписку")
        # The table exporter, a chunk of its own that the first save loads, runs there too.
        chunk = next(DIST.glob("assets/tableExport-*.js")).name
        self.assertEqual(
            shell.evaluate(f"return typeof (await import('/assets/{chunk}')).saveTable"), "function"
        )
        # The client ran under the embedded files' content policy without breaking it.
        self.assertNotIn("Content Security Policy", shell.output())

    def test_links_and_new_windows_go_to_the_system_browser(self):
        project = self.project()
        if project.kind != "devbackend":
            self.skipTest("needs the development backend")
        shell = self.shell(project, automation=True)
        window, _ = self.watch_until_visible(shell)
        self.wait_for_app_page(shell)
        send_message(shell, "Найди контрагента по ИНН")
        card_link = "[...document.querySelectorAll('a')].find((a) => a.textContent.includes('Открыть в 1С'))"
        wait_for(lambda: shell.evaluate(f"return Boolean({card_link})"), 20, what="the card's link")

        def click(element):
            x, y = shell.evaluate(
                f"""const el = {element}; el.scrollIntoView({{ block: "center" }});
                await new Promise((done) => requestAnimationFrame(done));
                const r = el.getBoundingClientRect();
                return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
            )
            shell.click(window, x, y)

        # The reply card's link (target="_blank"), clicked as a user would.
        href = shell.evaluate(f"return {card_link}.href")
        self.assertTrue(href.startswith("http"), href)
        click(card_link)
        wait_for(
            lambda: shell.opened_in_browser() == [href],
            20,
            what="the card's address in the browser",
        )

        # window.open from a click: the browser again, and no window for the page.
        shell.evaluate(
            """const b = document.createElement("button");
            b.id = "open-test"; b.textContent = "open"; b.style = "position:fixed;left:40%;top:40%;z-index:9999";
            b.onclick = () => { window.openResult = String(window.open("https://example.com/w?a=1&b=%D0%AF#x")); };
            document.body.append(b); return true"""
        )
        click("document.getElementById('open-test')")
        wait_for(
            lambda: len(shell.opened_in_browser()) == 2,
            20,
            what="window.open's address in the browser",
        )
        self.assertEqual(shell.opened_in_browser()[1], "https://example.com/w?a=1&b=%D0%AF#x")
        self.assertEqual(shell.evaluate("return window.openResult"), "null")
        self.assertEqual(shell.evaluate("return location.href"), "kelva://localhost/index.html")
        self.assertEqual(len(shell.visible_windows()), 1)
        self.assertNotIn("Content Security Policy", shell.output())

    def test_a_dropped_link_does_not_navigate_the_window(self):
        project = self.project("fixture")
        shell = self.shell(project, automation=True)
        window, _ = self.watch_until_visible(shell)
        self.wait_for_app_page(shell)
        shell.evaluate(
            """window.drags = []; window.drops = [];
            window.addEventListener("dragenter", (e) => window.drags.push([...e.dataTransfer.types]), true);
            window.addEventListener("drop",
              (e) => window.drops.push(e.dataTransfer.getData("text/uri-list").trim()), true);
            return true"""
        )
        # A link of another site and one of the app's own origin, each dragged from another
        # program and dropped on the page as a user would.
        for address in ["https://example.com/dropped?a=1", "kelva://localhost/index.html?dropped"]:
            with self.subTest(address=address):
                shell.evaluate(
                    'window.dropMark = "kept"; window.drags = []; window.drops = []; return true'
                )
                shell.drag_link(window, address, 640, 400)
                # Given time to act on the drop, nothing left the page or reloaded it.
                time.sleep(1.5)
                self.assertEqual(
                    shell.evaluate("return [location.href, window.dropMark]"),
                    ["kelva://localhost/index.html", "kept"],
                )
                self.assertEqual(shell.opened_in_browser(), [])
                # The drag reached the page, and the drop was the page's to take.
                self.assertIn("text/uri-list", shell.evaluate("return window.drags[0]"))
                self.assertEqual(shell.evaluate("return window.drops"), [address])

    def test_pages_of_other_origins_get_no_token(self):
        project = self.project()
        shell = self.shell(project, automation=True)
        self.watch_until_visible(shell)
        self.wait_for_app_page(shell)
        token = project.token()
        self.assertTrue(token)

        probe = ForeignSite()
        self.addCleanup(probe.close)

        # A frame of another origin inside the app page: refused by the page's content policy
        # before anything is asked of the other site.
        violation = shell.evaluate(
            """
            const refused = new Promise((resolve) =>
              document.addEventListener("securitypolicyviolation",
                (event) => resolve([event.effectiveDirective, event.blockedURI]), { once: true }));
            const frame = document.createElement("iframe");
            frame.src = "%s/probe.html";
            document.body.appendChild(frame);
            return await refused;
            """
            % probe.origin,
            timeout=20,
        )
        self.assertEqual(violation, ["frame-src", probe.origin])

        # The main window sent to another origin: refused, logged, and still on the app.
        foreign = probe.origin + "/top.html"
        shell.evaluate("location.href = %s; return true" % json.dumps(foreign))
        shell.wait_for_log("навигация отклонена: " + foreign)
        self.assertEqual(shell.evaluate("return location.href"), "kelva://localhost/index.html")
        self.assertEqual(shell.evaluate("return typeof __HOST__"), "object")
        self.assertEqual(probe.requests, [])


PROBE = """
window.probeBridge = async () => {
  const handler = window.webkit?.messageHandlers?.kelva;
  let direct = "no handler";
  if (handler) {
    try {
      direct = "answered " + JSON.stringify(
        await handler.postMessage({ key: "", cmd: "get_api_token", args: "null" }));
    } catch (e) {
      direct = "refused " + String(e);
    }
  }
  let guessed = "";
  if (handler) {
    try {
      guessed = JSON.stringify(await handler.postMessage({ cmd: "get_api_token" }));
    } catch (e) {
      guessed = "refused";
    }
  }
  return { host: typeof window.__HOST__, handler: Boolean(handler), direct, guessed };
};
"""


class ForeignSite(LocalSite):
    """A page of another origin (127.0.0.1 on a free port) that probes for the bridge."""

    def __init__(self):
        super().__init__(self.page)

    @staticmethod
    def page(path):
        if path == "/probe.html":
            script = PROBE + "probeBridge().then((r) => parent.postMessage(r, '*'));"
        elif path == "/top.html":
            script = PROBE
        else:
            return 404, {"Content-Type": "text/plain"}, b"Not Found"
        body = f"<!doctype html><title>foreign</title><script>{script}</script>".encode()
        return 200, {"Content-Type": "text/html; charset=utf-8"}, body


if __name__ == "__main__":
    unittest.main()
