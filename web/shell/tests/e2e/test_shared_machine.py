"""End-to-end tests of the shell on a machine shared with other users: a program of another
user on the backend port, and files that other users could have planted or may change. The
other user is `nobody`, played with setpriv; the tests run as the administrator on CI."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import ShellTestCase, port_listening, wait_for

NOBODY = 65534
FOREIGN_LINE = (
    "порт 8000 занят программой другого пользователя — не подключаюсь, backend не запускаю, "
    "токен странице не отдаю"
)
STARTED = "backend запущен (python run.py --backend-only)"
JOINED = "backend уже запущен на :8000 — подключаемся к существующему"
READY = "backend готов (health ok)"
NO_ROOT = "не найден корень проекта (run.py) — окно без backend"
NOT_WEB = "не адрес веб-сервера (нужен http:// или https:// с именем сервера)"
EARLIER_TOKEN = "token-of-an-earlier-run"

# A backend look-alike on 127.0.0.1:8000 that answers every request, lets any page read the
# answer, and writes each request it received (method, path, headers, body) to its standard
# output as one JSON line. Its health answer asks for sign-in, so a page that trusted it
# would show the form and send it the login.
STAND_IN = r"""
import json, os, sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

record = threading.Lock()

class Handler(BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        line = json.dumps({"method": self.command, "path": self.path,
                           "headers": dict(self.headers), "body": body}) + "\n"
        with record:  # one whole line at a time, whichever thread answers
            os.write(1, line.encode())
        data = json.dumps({"status": "ok", "auth_required": sys.argv[1] == "sign-in"}).encode()
        if self.path != "/api/health":
            data = b"[]"
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Access-Control-Allow-Methods", "*")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_OPTIONS = answer

    def log_message(self, *args):
        pass

ThreadingHTTPServer(("127.0.0.1", 8000), Handler).serve_forever()
"""


class StandIn:
    """The look-alike, as `nobody` or as this user."""

    def __init__(self, as_nobody, mode):
        self.record = Path(tempfile.mkstemp(prefix="kelva-e2e-stand-in-")[1])
        command = [sys.executable, "-c", STAND_IN, mode]
        if as_nobody:
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]
        with open(self.record, "ab") as sink:
            self.proc = subprocess.Popen(command, cwd="/", stdout=sink, stderr=subprocess.DEVNULL)
        # Only a connection, no question: the stand-in records what the shell and the page ask.
        wait_for(port_listening, 15, what="the stand-in on :8000")

    def received(self):
        text = self.record.read_text(encoding="utf-8")
        # A line still being written is not there yet.
        return [json.loads(line) for line in text[: text.rfind("\n") + 1].splitlines()]

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.record.unlink(missing_ok=True)


def page_text(shell):
    return shell.evaluate("return document.body.innerText")


class SharedMachineTest(ShellTestCase):
    def stand_in(self, as_nobody, mode="sign-in"):
        stand_in = StandIn(as_nobody, mode)
        self.addCleanup(stand_in.stop)
        return stand_in

    def wait_for_page_text(self, shell, text):
        return wait_for(lambda: text in page_text(shell), 20, what=f"the page to show {text!r}")

    def test_another_users_program_on_the_port_gets_no_token_and_no_login(self):
        project = self.project("fixture")
        (project.dir / "data").mkdir()
        (project.dir / "data/.api_token").write_text(EARLIER_TOKEN + "\n", encoding="utf-8")
        stand_in = self.stand_in(as_nobody=True)

        shell = self.shell(project, automation=True)
        shell.wait_for_log(FOREIGN_LINE)
        self.wait_for_page_text(shell, "занят программой другого пользователя")
        self.assertIn("Повторить", page_text(shell))
        self.assertTrue(shell.visible_windows())
        log = shell.log()
        self.assertNotIn(STARTED, log)
        self.assertNotIn(JOINED, log)
        self.assertEqual(shell.backend_children(), [])
        self.assertEqual(shell.evaluate("return await __HOST__.core.invoke('get_api_token')"), "")
        self.assertEqual(
            shell.evaluate("return await __HOST__.core.invoke('backend_state')"),
            {"state": "foreign_peer"},
        )
        # "Повторить" asks the shell again, and still sends the stranger nothing.
        shell.evaluate(
            "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Повторить').click();"
            " await new Promise((done) => setTimeout(done, 1000)); return true"
        )
        self.assertIn("занят программой другого пользователя", page_text(shell))
        # Not a token, not a login, not even a health question.
        self.assertEqual(stand_in.received(), [])

    def test_a_program_of_the_same_user_on_the_port_is_still_joined(self):
        project = self.project("fixture")
        (project.dir / "data").mkdir()
        (project.dir / "data/.api_token").write_text(EARLIER_TOKEN + "\n", encoding="utf-8")
        stand_in = self.stand_in(as_nobody=False, mode="open")

        shell = self.shell(project, automation=True)
        shell.wait_for_log(READY)
        self.assertIn(JOINED, shell.log())
        self.assertNotIn(FOREIGN_LINE, shell.log())
        self.assertEqual(shell.backend_children(), [])
        # The page reaches it with the token of the project, as before.
        wait_for(
            lambda: any(
                r["headers"].get("X-Kelva-Token") == EARLIER_TOKEN for r in stand_in.received()
            ),
            20,
            what="a request with the token",
        )

    def test_files_others_could_change_are_passed_over_and_addresses_are_checked(self):
        def planted_interpreter(project, exe_dir, state):
            python = project.dir / "venv/bin/python"
            python.parent.mkdir(parents=True)
            python.write_text('#!/bin/sh\necho planted >"$0.ran"\n')
            python.chmod(0o755)
            os.chown(python, NOBODY, NOBODY)
            return python

        def group_writable_run_py(project, exe_dir, state):
            (project.dir / "run.py").chmod(0o664)
            return project.dir / "run.py"

        def foreign_server_txt(project, exe_dir, state):
            server_txt = exe_dir / "server.txt"
            server_txt.write_text("https://their.example/\n")
            os.chown(server_txt, NOBODY, NOBODY)
            return server_txt

        def address(text):
            return lambda project, exe_dir, state: (exe_dir / "server.txt").write_text(text + "\n")

        def planted_log(project, exe_dir, state):
            # The log cannot go beside the executable (a folder holds its name), and in the
            # per-user folder another user has left a link to a file of theirs.
            (exe_dir / "kelva-client.log").mkdir()
            (state / "kelva").mkdir(parents=True, mode=0o700)
            target = state / "theirs.log"
            target.write_text("")
            os.chown(target, NOBODY, NOBODY)
            (state / "kelva/kelva-client.log").symlink_to(target)
            return target

        def found(exe_dir, text):
            return f"server.txt найден: {exe_dir}/server.txt → {text}"

        def fallback(exe_dir, text, error=NOT_WEB):
            return [
                found(exe_dir, text),
                f"некорректный адрес в server.txt ({text}): {error} — откат в локальный режим",
            ]

        cases = [
            (
                "planted interpreter",
                planted_interpreter,
                lambda e, p: [
                    f"пропускаю интерпретатор, который могут изменить другие пользователи: {p}",
                    STARTED,
                ],
            ),
            (
                "group-writable run.py",
                group_writable_run_py,
                lambda e, p: [
                    f"пропускаю run.py, который могут изменить другие пользователи: {p}",
                    NO_ROOT,
                ],
            ),
            (
                "another user's server.txt",
                foreign_server_txt,
                lambda e, p: [
                    f"пропускаю server.txt, который могут изменить другие пользователи: {p}",
                    STARTED,
                ],
            ),
            (
                "a file: address",
                address("file://host/share/x.html"),
                lambda e, p: fallback(e, "file://host/share/x.html"),
            ),
            (
                "an smb: address",
                address("smb://host/share"),
                lambda e, p: fallback(e, "smb://host/share"),
            ),
            (
                "a password in the address",
                address("https://acc:secret@127.0.0.1:1/"),
                lambda e, p: [
                    found(e, "https://***@127.0.0.1:1/"),
                    "серверный режим: создаю окно на https://***@127.0.0.1:1/",
                ],
            ),
            ("a planted log file", planted_log, None),
        ]
        for name, plant, expected in cases:
            with self.subTest(name):
                wait_for(lambda: not port_listening(), 15, what="port 8000 to be free")
                project = self.project("fixture")
                state = Path(tempfile.mkdtemp(prefix="kelva-e2e-state-"))
                self.addCleanup(shutil.rmtree, state, True)
                planted = {}

                def prepare(exe_dir, plant=plant, project=project, state=state):
                    planted["exe_dir"] = exe_dir
                    planted["path"] = plant(project, exe_dir, state)

                shell = self.shell(
                    project,
                    automation=True,
                    env={"XDG_STATE_HOME": str(state)},
                    before_start=prepare,
                )
                exe_dir, path = planted["exe_dir"], planted["path"]
                try:
                    if expected is None:  # the planted log
                        wait_for(
                            lambda: READY in shell.output(),
                            20,
                            what="the backend, on standard error",
                        )
                        self.assertIn("Kelva: === старт Kelva ===", shell.output())
                        self.assertEqual(path.read_text(), "")
                        self.assertEqual(list((exe_dir / "kelva-client.log").iterdir()), [])
                    else:
                        lines = expected(exe_dir, path)
                        shell.wait_for_log(lines[-1])
                        log = shell.log()
                        at = [log.index(line) for line in lines]
                        self.assertEqual(at, sorted(at), log)
                        self.assertNotIn(
                            "secret", (exe_dir / "kelva-client.log").read_text(encoding="utf-8")
                        )
                    if name == "planted interpreter":
                        self.assertFalse(
                            Path(str(path) + ".ran").exists(), "the planted interpreter ran"
                        )
                    if name == "group-writable run.py":
                        self.wait_for_page_text(
                            shell, f"могут изменить другие пользователи: {path}"
                        )
                        self.assertIn("Повторить", page_text(shell))
                finally:
                    shell.stop()  # the next case needs the port


if __name__ == "__main__":
    unittest.main()
