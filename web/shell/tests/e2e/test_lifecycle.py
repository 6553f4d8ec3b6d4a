"""The backend that the shell started never outlives it: the shell closed, ended by a signal
or killed outright, and opened and closed many times over. A backend that the shell only
joined survives all of that. And a cold start on a slow backend ends on the chat list."""

import os
import signal
import time
import unittest

from harness import ShellTestCase, healthy, port_listening, process_alive, wait_for

STARTED = "backend запущен (python run.py --backend-only)"
# How the shell can end: its window closed, a signal it handles, or SIGKILL.
ENDINGS = ["close", "SIGTERM", "SIGINT", "SIGHUP", "SIGKILL"]
# A stand-in run.py: the development backend, listening only after a pause.
SLOW_RUN_PY = """import os, sys, time
time.sleep(float(os.environ.get("KELVA_E2E_BACKEND_DELAY", "3")))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelva_dev.main import main
sys.exit(main())
"""


class LifecycleTest(ShellTestCase):
    def end(self, shell, window, how):
        """Ends the shell one way; returns when it has been asked (the clock starts here)."""
        if how == "close":
            shell.request_close(window)
        else:
            os.kill(shell.proc.pid, getattr(signal, how))

    def assert_ended(self, shell, how):
        """The shell ended as asked: a signal it handles ends it like a close, normally."""
        code = shell.wait_exit()
        self.assertEqual(code, -signal.SIGKILL if how == "SIGKILL" else 0, shell.output())

    def assert_backend_gone(self, pids, within=3):
        wait_for(
            lambda: not any(process_alive(p) for p in pids) and not port_listening(),
            within,
            what=f"the backend {pids} to end",
        )

    def test_every_ending_of_the_shell_after_a_cold_start_ends_its_backend(self):
        project = self.project("fixture")
        for how in ENDINGS:
            with self.subTest(how):
                shell = self.shell(project)
                window = self.visible_window(shell)
                children = shell.backend_children()
                self.assertEqual(len(children), 1)
                self.end(shell, window, how)
                self.assert_backend_gone(children)
                self.assert_ended(shell, how)

    def test_a_signal_while_the_shell_waits_for_its_backend_ends_both(self):
        project = self.project("fixture")
        for how in ["SIGTERM", "SIGKILL"]:
            with self.subTest(how):
                shell = self.shell(project, env={"KELVA_FIXTURE_DELAY": "20"})
                shell.wait_for_log(STARTED)
                children = wait_for(shell.backend_children, 10, what="the backend child")
                self.assertEqual(shell.visible_windows(), [], "shown before the backend was up")
                self.end(shell, None, how)
                self.assert_backend_gone(children)
                self.assert_ended(shell, how)

    def test_twenty_open_close_cycles_leave_no_backend(self):
        project = self.project("fixture")
        for cycle in range(20):
            with self.subTest(cycle=cycle):
                shell = self.shell(project)
                window = self.visible_window(shell)
                children = shell.backend_children()
                self.assertEqual(len(children), 1)
                shell.request_close(window)
                self.assert_ended(shell, "close")
                # The shell waits for its backend before the window closes.
                self.assertFalse(any(process_alive(p) for p in children))
                self.assertFalse(port_listening())
                shell.stop()

    def test_a_joined_backend_survives_every_ending_of_the_shell(self):
        project = self.project("fixture")
        backend = project.start_backend()
        self.addCleanup(lambda: (backend.kill(), backend.wait()))
        wait_for(healthy, 30, what="our own backend")
        for how in ENDINGS:
            with self.subTest(how):
                shell = self.shell(project)
                window = self.visible_window(shell)
                self.assertEqual(shell.backend_children(), [])
                self.end(shell, window, how)
                self.assert_ended(shell, how)
                time.sleep(0.5)  # time enough for anything that would end it
                self.assertIsNone(
                    backend.poll(), f"the joined backend ended with the shell ({how})"
                )
                self.assertTrue(healthy())
                shell.stop()

    def test_cold_start_on_a_slow_backend_shows_the_chat_list_without_an_error(self):
        project = self.project()
        if project.kind != "devbackend":
            self.skipTest("needs the development backend")
        (project.dir / "run.py").write_text(SLOW_RUN_PY, encoding="utf-8")
        shell = self.shell(project, automation=True, env={"KELVA_E2E_BACKEND_DELAY": "3"})
        shell.wait_for_log(STARTED)
        # Watches the page from its start until the chat list is there: whatever the page
        # shows meanwhile, it is never an error.
        deadline = time.monotonic() + 60
        seen = set()
        while True:
            text, chats = shell.evaluate(
                "const list = document.querySelector('nav[aria-label=\"Чаты\"]');"
                " return [document.body?.innerText ?? '',"
                " list ? [...list.querySelectorAll('button')].map((b) => b.textContent) : []]"
            )
            seen.add(text.strip())
            self.assertNotIn("Ошибка", text, f"the page showed an error; it read: {seen}")
            if chats:
                break
            self.assertLess(time.monotonic(), deadline, f"no chat list; the page read: {seen}")
            time.sleep(0.1)
        self.assertIn("Kelva AI", chats[0])
        # The page asks for health more often than the shell does, so the list may be drawn a
        # moment before the shell's own probe sees the backend and shows the window.
        self.visible_window(shell)
        self.assertEqual(shell.evaluate("return location.href"), "kelva://localhost/index.html")


if __name__ == "__main__":
    unittest.main()
