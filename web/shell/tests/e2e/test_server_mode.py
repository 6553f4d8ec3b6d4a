"""End-to-end tests of server mode: server.txt names a Kelva server (the development backend
serving the client at /), and the shell shows that server's page and starts nothing itself."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import REPO, Project, Shell, healthy, port_listening, process_alive, wait_for

DIST = REPO / "web/dist"
START = "=== старт Kelva ==="
SHOWN = "окно сервера создано и показано"
LOCAL = "локальный режим: создаю окно (bundled webapp)"
STARTED = "backend запущен (python run.py --backend-only)"
READY = "backend готов (health ok)"
LOCAL_SECRET = "local-token-the-server-page-must-never-see"

# What a page can try in order to reach the shell: the bridge, a hand-made message to the
# handler behind it, and the command through either.
PROBE = """
const out = { host: typeof window.__HOST__, handler: typeof window.webkit?.messageHandlers?.kelva };
try {
  out.invoke = JSON.stringify(await window.__HOST__.core.invoke("get_api_token"));
} catch (e) {
  out.invoke = "refused: " + String(e);
}
try {
  out.forged = JSON.stringify(await window.webkit.messageHandlers.kelva.postMessage(
    { key: "", cmd: "get_api_token", args: "null" }));
} catch (e) {
  out.forged = "refused: " + String(e);
}
return out;
"""


class RemoteBackend:
    """The development backend on a free port, in sign-in mode, as a server elsewhere would
    run; it serves the built client at /."""

    def __init__(self):
        self.data = Path(tempfile.mkdtemp(prefix="kelva-e2e-server-"))
        output = self.data.parent / (self.data.name + ".out")
        self.output_path = output
        env = {**os.environ, "KELVA_AUTH_REQUIRED": "1", "PYTHONDONTWRITEBYTECODE": "1"}
        env.pop("KELVA_DEV_ORIGINS", None)
        with open(output, "wb") as sink:
            self.proc = subprocess.Popen(
                [
                    sys.executable,
                    str(REPO / "devbackend/run.py"),
                    "--backend-only",
                    "--port",
                    "0",
                    "--data",
                    str(self.data),
                ],
                env=env,
                stdout=sink,
                stderr=subprocess.STDOUT,
            )

        def announced():
            found = re.search(
                r"on (http://127\.0\.0\.1:(\d+))/", output.read_text(errors="replace")
            )
            return found or self.proc.poll() is not None

        wait_for(announced, 15, what="the development backend to start")
        found = re.search(r"on (http://127\.0\.0\.1:(\d+))/", output.read_text(errors="replace"))
        if not found:
            raise AssertionError("the development backend did not start: " + output.read_text())
        self.url, self.port = found.group(1), int(found.group(2))
        wait_for(lambda: healthy(self.port), 15, what="the server's health")

    def account(self, name):
        seeds = json.loads((self.data / "seed-accounts.json").read_text(encoding="utf-8"))
        return name, seeds[name]["password"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.output_path.unlink(missing_ok=True)
        shutil.rmtree(self.data, ignore_errors=True)


class ServerModeTest(unittest.TestCase):
    def project(self, kind, server_txt):
        project = Project(kind)
        self.addCleanup(project.remove)
        (project.dir / "server.txt").write_text(server_txt, encoding="utf-8")
        return project

    def shell(self, project):
        shell = Shell(project.dir, automation=True)
        self.addCleanup(shell.stop)
        return shell

    def wait_visible(self, shell):
        wait_for(
            lambda: shell.visible_windows() or shell.proc.poll() is not None,
            30,
            what="the main window",
        )
        windows = shell.visible_windows()
        self.assertTrue(windows, f"no window; log: {shell.log()}\n{shell.output()}")
        return windows[0]

    def test_window_shows_the_servers_client_and_the_page_gets_no_token(self):
        server = RemoteBackend()
        self.addCleanup(server.stop)
        # A local project with its token is at hand: server mode must use neither.
        project = self.project("fixture", f"\n  {server.url}/  \n")
        (project.dir / "data").mkdir()
        (project.dir / "data/.api_token").write_text(LOCAL_SECRET, encoding="utf-8")

        shell = self.shell(project)
        window = self.wait_visible(shell)
        address = f"{server.url}/"
        expected_log = [
            START,
            f"нет server.txt: {shell.exe.parent}/server.txt",
            f"server.txt найден: {project.dir}/server.txt → {address}",
            f"серверный режим: создаю окно на {address}",
            SHOWN,
        ]
        self.assertEqual(shell.log(), expected_log)
        self.assertEqual(shell.window_geometry(window), (1280, 800))

        # The server's own client, signed in through its form.
        sign_in_form = "return document.querySelector('[autocomplete=username]') != null"
        wait_for(lambda: shell.evaluate(sign_in_form), 20, what="the sign-in form")
        self.assertEqual(shell.evaluate("return location.href"), address)
        dist_title = re.search(r"<title>(.*)</title>", (DIST / "index.html").read_text()).group(1)
        self.assertEqual(shell.evaluate("return document.title"), dist_title)
        username, password = server.account("admin")
        shell.evaluate(
            """
            const set = (selector, value) => {
              const input = document.querySelector(selector);
              const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
              setter.call(input, value);
              input.dispatchEvent(new Event("input", { bubbles: true }));
            };
            set("[autocomplete=username]", %s);
            set("[autocomplete=current-password]", %s);
            document.querySelector("form").requestSubmit();
            return true;
            """
            % (json.dumps(username), json.dumps(password))
        )
        workspace = "return document.querySelector('nav[aria-label=\"Разделы\"]') != null"
        wait_for(lambda: shell.evaluate(workspace), 20, what="the workspace")

        # Every API call went to the page's own server under the relative base /api.
        calls = shell.evaluate(
            "return performance.getEntriesByType('resource').map((e) => e.name)"
            ".filter((name) => name.includes('/api/'))"
        )
        self.assertTrue(any(c.startswith(f"{server.url}/api/health") for c in calls), calls)
        self.assertTrue(any(c.startswith(f"{server.url}/api/auth/login") for c in calls), calls)
        self.assertEqual([c for c in calls if not c.startswith(f"{server.url}/api/")], [])

        # No bridge for the server's page, and a hand-made call is refused.
        report = shell.evaluate(PROBE)
        self.assertEqual(report["host"], "undefined", report)
        self.assertEqual(report["handler"], "undefined", report)
        self.assertTrue(report["invoke"].startswith("refused"), report)
        self.assertTrue(report["forged"].startswith("refused"), report)
        self.assertNotIn(LOCAL_SECRET, json.dumps(report))
        # Nor can the page send the window to the app's own address: the window stays on
        # the server's origin.
        shell.evaluate("location.href = 'kelva://localhost/index.html'; return true")
        refused = "навигация отклонена: kelva://localhost/index.html"
        shell.wait_for_log(refused)
        expected_log.append(refused)
        self.assertEqual(shell.evaluate("return location.href"), address)

        # The shell started nothing and logged nothing more.
        self.assertEqual(shell.backend_children(), [])
        self.assertFalse((project.dir / "data/started.json").exists(), "the local backend ran")
        self.assertEqual(shell.log(), expected_log)
        shell.request_close(window)
        self.assertEqual(shell.wait_exit(), 0, shell.output())
        self.assertTrue(healthy(server.port), "the server is not the shell's to stop")

    def test_malformed_address_logs_the_parsers_text_and_falls_back_to_local_mode(self):
        # The fall-back starts the local backend on its fixed port.
        wait_for(lambda: not port_listening(), 15, what="port 8000 to be free")
        project = self.project("default", "http://127.0.0.1:99999/\n")
        shell = self.shell(project)
        window = self.wait_visible(shell)
        wait_for(lambda: READY in shell.log(), 40, what="the local backend")
        self.assertEqual(
            shell.log(),
            [
                START,
                f"нет server.txt: {shell.exe.parent}/server.txt",
                f"server.txt найден: {project.dir}/server.txt → http://127.0.0.1:99999/",
                "некорректный адрес в server.txt (http://127.0.0.1:99999/): invalid port number"
                " — откат в локальный режим",
                LOCAL,
                STARTED,
                READY,
            ],
        )
        wait_for(
            lambda: shell.evaluate("return location.href") == "kelva://localhost/index.html",
            20,
            what="the app page",
        )
        token = shell.evaluate("return await __HOST__.core.invoke('get_api_token')")
        self.assertEqual(token, project.token())

        children = shell.backend_children()
        self.assertEqual(len(children), 1, "exactly one backend child")
        shell.request_close(window)
        self.assertEqual(shell.wait_exit(), 0, shell.output())
        self.assertFalse(process_alive(children[0]), "backend outlived the shell")


if __name__ == "__main__":
    unittest.main()
