"""One Kelva per user session, and a backend kept alive for the whole run, in the real
window: a later start shows the first one's window and ends; a backend killed outright is
replaced and the page goes on with its new token; one that keeps ending is restarted within
the bound while the shell stays up; one that ends at once no longer holds the window back,
and "Повторить" starts it again."""

import json
import os
import signal
import time
import unittest
import urllib.request
from pathlib import Path

from harness import ShellTestCase, healthy, process_alive, wait_for
from test_shell import send_message

# The development backend behind a switch: data/mode.txt holding "exit" makes it end at once.
SWITCHED_RUN_PY = """import os, sys
here = os.path.dirname(os.path.abspath(__file__))
try:
    with open(os.path.join(here, "data", "mode.txt"), encoding="utf-8") as f:
        if f.read().strip() == "exit":
            sys.exit(3)
except OSError:
    pass
sys.path.insert(0, here)
from kelva_dev.main import main
sys.exit(main())
"""
LATER_START = "Kelva уже запущена — показываю её окно"
MESSAGES = (
    "return [...document.querySelectorAll('[data-testid=message]')].map((m) => m.textContent)"
)


def web_processes(pid):
    """The WebKit web processes the shell with this pid started."""
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)
            name = fields[0].split("(", 1)[1]
            parent = int(fields[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == pid and name.startswith("WebKitWebProces"):
            found.append(int(stat.parent.name))
    return found


class AliveTest(ShellTestCase):
    def starts(self, project):
        """The pids of the stand-in backends started in the project, in order."""
        try:
            return (project.dir / "data/starts.txt").read_text(encoding="utf-8").split()
        except OSError:
            return []

    def devbackend(self):
        project = self.project()
        if project.kind != "devbackend":
            self.skipTest("needs the development backend")
        return project

    def test_a_later_start_shows_the_first_window_and_ends(self):
        project = self.project("fixture")
        runtime = self.runtime_dir()
        first = self.shell(project, runtime_dir=runtime)
        window = self.visible_window(first)
        later = self.shell(project, runtime_dir=runtime)
        self.assertEqual(later.wait_exit(15), 0, later.output())
        self.assertEqual(later.log(), [LATER_START])
        first.wait_for_log("повторный запуск Kelva — показываю окно", timeout=5)
        self.assertEqual(first.visible_windows(), [window])
        self.assertEqual(len(self.starts(project)), 1)
        self.assertEqual(len(first.backend_children()), 1)

        # Another session (another runtime folder) runs a Kelva of its own.
        other = self.shell(project)
        self.visible_window(other)
        self.assertNotIn(LATER_START, other.log())

    def test_two_starts_50_ms_apart_end_with_one_window_and_one_backend(self):
        project = self.project("fixture")
        runtime = self.runtime_dir()
        a = self.shell(project, runtime_dir=runtime)
        time.sleep(0.05)
        b = self.shell(project, runtime_dir=runtime)
        ended = wait_for(
            lambda: [s for s in (a, b) if s.proc.poll() is not None], 15, what="one start to end"
        )
        self.assertEqual(len(ended), 1)
        later = ended[0]
        first = b if later is a else a
        self.assertEqual(later.proc.returncode, 0, later.output())
        self.assertEqual(later.log(), [LATER_START])
        self.visible_window(first)
        wait_for(healthy, 15, what="the backend")
        self.assertEqual(len(self.starts(project)), 1)
        self.assertEqual(len(first.backend_children()), 1)

    def test_a_killed_backend_is_replaced_and_the_page_goes_on_with_its_new_token(self):
        project = self.devbackend()
        shell = self.shell(project, automation=True)
        self.visible_window(shell)
        send_message(shell, "Покажи выписку")
        wait_for(lambda: len(shell.evaluate(MESSAGES)) == 2, 20, what="the first reply")
        [old] = shell.backend_children()
        old_token = project.token()

        os.kill(old, signal.SIGKILL)
        killed_at = time.monotonic()
        new = wait_for(
            lambda: [p for p in shell.backend_children() if p != old], 15, what="a new backend"
        )
        wait_for(healthy, 15, interval=0.02, what="the new backend to answer")
        print(f"\nkill -9 -> healthy again: {time.monotonic() - killed_at:.2f} s", flush=True)
        self.assertFalse(process_alive(old), "the killed backend was left a zombie")
        self.assertEqual(len(new), 1)
        wait_for(lambda: project.token() != old_token, 10, what="the new token")
        shell.wait_for_log("backend снова готов (health ok)", timeout=10)
        self.assertIn("backend завершился по сигналу 9", shell.log())

        # The page's next request meets the new token's backend and goes through with it.
        send_message(shell, "Найди контрагента по ИНН")
        wait_for(lambda: len(shell.evaluate(MESSAGES)) == 4, 20, what="the reply after the restart")
        page = shell.evaluate("return document.body.innerText")
        self.assertNotIn("Ошибка сети", page)
        self.assertNotIn("Доступ не подтверждён", page)
        request = urllib.request.Request(
            "http://127.0.0.1:8000/api/history/main%3A__head__",
            headers={"X-Kelva-Token": project.token()},
        )
        with urllib.request.urlopen(request, timeout=5) as answer:
            history = json.load(answer)["messages"]
        self.assertEqual(history[2]["text"], "Найди контрагента по ИНН")

    def test_a_backend_that_keeps_ending_is_restarted_within_the_bound_and_the_shell_stays(self):
        project = self.project("fixture")
        shell = self.shell(project)
        window = self.visible_window(shell)
        (project.dir / "data/mode.txt").write_text("exit", encoding="utf-8")
        os.kill(shell.backend_children()[0], signal.SIGKILL)
        # 1 + 2 + 4 + 8 + 16 s of pauses, then no more.
        given_up = (
            "backend завершается слишком часто (перезапусков за 5 мин: 5) — больше не перезапускаю"
        )
        shell.wait_for_log(given_up, timeout=60)
        log = shell.log()
        pauses = [line for line in log if line.startswith("перезапускаю backend через")]
        self.assertEqual(pauses, [f"перезапускаю backend через {s} с" for s in (1, 2, 4, 8, 16)])
        self.assertEqual(len(self.starts(project)), 6)
        time.sleep(1.5)  # time for a start that should not come
        self.assertEqual(len(self.starts(project)), 6)
        self.assertIsNone(shell.proc.poll())
        self.assertEqual(shell.visible_windows(), [window])

    def test_a_backend_that_ends_at_once_shows_the_error_soon_and_retry_starts_it(self):
        project = self.devbackend()
        (project.dir / "run.py").write_text(SWITCHED_RUN_PY, encoding="utf-8")
        (project.dir / "data").mkdir(exist_ok=True)
        (project.dir / "data/mode.txt").write_text("exit", encoding="utf-8")
        started = time.monotonic()
        shell = self.shell(project, automation=True)
        self.visible_window(shell, timeout=10)
        print(
            f"\nbackend ends at once -> window shown: {time.monotonic() - started:.2f} s",
            flush=True,
        )
        self.assertIn("backend снова завершился при запуске — показываю окно", shell.log())
        text = "Не удалось запуститься: сервис завершился при запуске."
        wait_for(
            lambda: text in shell.evaluate("return document.body.innerText"),
            10,
            what="the error screen",
        )
        print(
            f"backend ends at once -> error screen: {time.monotonic() - started:.2f} s", flush=True
        )

        (project.dir / "data/mode.txt").write_text("run", encoding="utf-8")
        shell.evaluate(
            "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Повторить').click();"
            " return true"
        )
        shell.wait_for_log("Повторить: запускаю backend заново", timeout=5)
        chats = "return Boolean(document.querySelector('nav[aria-label=\"Чаты\"]'))"
        wait_for(lambda: shell.evaluate(chats), 30, what="the chat list after the retry")
        self.assertEqual(len(shell.backend_children()), 1)

    def test_a_killed_web_process_gets_its_page_loaded_again(self):
        project = self.devbackend()
        shell = self.shell(project, automation=True)
        self.visible_window(shell)
        chats = "return Boolean(document.querySelector('nav[aria-label=\"Чаты\"]'))"
        wait_for(lambda: shell.evaluate(chats), 20, what="the chat list")
        shell.evaluate("window.kelvaBefore = true; return true")
        [web] = wait_for(lambda: web_processes(shell.proc.pid), 10, what="the web process")
        os.kill(web, signal.SIGKILL)
        shell.wait_for_log("процесс страницы завершился (сбой) — перезагружаю страницу", timeout=10)
        # A page of its own: it asked the backend again and drew the chat list anew.
        wait_for(
            lambda: shell.evaluate("return window.kelvaBefore === undefined") is True,
            20,
            what="a new page",
        )
        wait_for(lambda: shell.evaluate(chats), 20, what="the chat list again")
        self.assertNotIn(web, web_processes(shell.proc.pid))
        self.assertIsNone(shell.proc.poll())


if __name__ == "__main__":
    unittest.main()
