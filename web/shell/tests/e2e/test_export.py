"""End-to-end tests of what the window lets out: the files a page saves, which go through the
system's save dialog when the app's page hands them over and nowhere when another page does,
and window.print(), which opens the system's print dialog."""

import json
import subprocess
import tempfile
from pathlib import Path

from harness import BUILD, LocalSite, ShellTestCase, wait_for
from test_shell import send_message

SAVE_TITLE = "Сохранить файл"
# The print dialog is GTK's own, titled in the session's language.
PRINT_TITLES = ("Print", "Печать")
CSV = "\ufeffДата;Сумма\r\n05.03.2024;1 234,50\r\n"

# A page hands over a file as the client's export does: an <a download> of a blob.
SAVE_BLOB = """
const url = URL.createObjectURL(new Blob([%s], { type: "text/csv" }));
const link = document.createElement("a");
link.href = url;
link.download = %s;
document.body.append(link);
link.click();
link.remove();
return url;
"""


def windows_named(shell, titles):
    """The shell's visible windows with one of these titles (compared here: xdotool's own
    pattern does not take Cyrillic)."""
    result = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), "--name", "."],
        capture_output=True,
        text=True,
    )
    found = []
    for window in result.stdout.split():
        name = subprocess.run(
            ["xdotool", "getwindowname", window], capture_output=True, text=True
        ).stdout
        if name.rstrip("\n") in titles:
            found.append(int(window))
    return found


def press(window, *keys):
    """Keys typed into the window, as a user would, with the pointer over it."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), "20", "20"], check=True)
    subprocess.run(["xdotool", "key", "--delay", "200", *keys], check=True)


def close(window):
    subprocess.run([str(BUILD / "tests" / "kelva-wm-delete"), str(window)], check=True)


def documents_config():
    """A configuration folder whose user-dirs.dirs names a Documents folder of its own."""
    config = Path(tempfile.mkdtemp(prefix="kelva-e2e-config-"))
    documents = config / "Документы"
    documents.mkdir()
    (config / "user-dirs.dirs").write_text(f'XDG_DOCUMENTS_DIR="{documents}"\n', encoding="utf-8")
    return config, documents


class ForeignSite(LocalSite):
    """A site of another origin: its page, and a file it sends as an attachment."""

    def __init__(self):
        super().__init__(self.respond)

    @staticmethod
    def respond(path):
        if path == "/report.csv":
            headers = {
                "Content-Type": "application/octet-stream",
                "Content-Disposition": 'attachment; filename="report.csv"',
            }
            return 200, headers, CSV.encode()
        page = b"<!doctype html><meta charset=utf-8><title>foreign</title><p>foreign page</p>"
        return 200, {"Content-Type": "text/html; charset=utf-8"}, page


class ExportTest(ShellTestCase):
    def app_shell(self, **env):
        shell = self.shell(self.project("fixture"), automation=True, env=env)
        wait_for(
            lambda: shell.evaluate("return [location.href, document.readyState]")
            == ["kelva://localhost/index.html", "complete"],
            30,
            what="the app page to load",
        )
        wait_for(shell.visible_windows, 30, what="the main window")
        return shell

    def documents(self):
        config, documents = documents_config()
        self.addCleanup(subprocess.run, ["rm", "-rf", str(config)])
        return config, documents

    def test_a_file_the_app_page_saves_goes_through_the_save_dialog_into_documents(self):
        config, documents = self.documents()
        shell = self.app_shell(XDG_CONFIG_HOME=str(config))

        # Saved: the dialog opens in Documents with the page's name, Enter takes it.
        name = "выписка-2024-03-05.csv"
        shell.evaluate(SAVE_BLOB % (json.dumps(CSV), json.dumps(name)))
        dialog = wait_for(lambda: windows_named(shell, [SAVE_TITLE]), 20, what="the save dialog")[0]
        press(dialog, "Return")
        saved = documents / name
        wait_for(
            lambda: saved.is_file() and saved.read_bytes() == CSV.encode(),
            20,
            what="the saved file",
        )
        wait_for(
            lambda: not windows_named(shell, [SAVE_TITLE]), 10, what="the save dialog to close"
        )

        # Cancelled: nothing is written.
        shell.evaluate(SAVE_BLOB % (json.dumps("x"), json.dumps("второй.csv")))
        dialog = wait_for(
            lambda: windows_named(shell, [SAVE_TITLE]), 20, what="the second save dialog"
        )[0]
        close(dialog)
        wait_for(
            lambda: not windows_named(shell, [SAVE_TITLE]), 10, what="the save dialog to close"
        )
        self.assertEqual(sorted(p.name for p in documents.iterdir()), [name])

        # The page stayed where it was, and nothing was refused.
        self.assertEqual(shell.evaluate("return location.href"), "kelva://localhost/index.html")
        self.assertFalse([line for line in shell.log() if "отклонен" in line], shell.log())

    def test_a_foreign_page_saves_nothing(self):
        site = ForeignSite()
        self.addCleanup(site.close)
        config, documents = self.documents()
        project = self.project("fixture")
        (project.dir / "server.txt").write_text(site.origin + "/\n", encoding="utf-8")
        shell = self.shell(project, automation=True, env={"XDG_CONFIG_HOME": str(config)})
        wait_for(
            lambda: shell.evaluate("return document.title") == "foreign",
            30,
            what="the foreign page",
        )

        # The page's own blob, and a file its server sends as an attachment.
        blob = shell.evaluate(SAVE_BLOB % (json.dumps(CSV), json.dumps("report.csv")))
        attachment = f"{site.origin}/report.csv"
        shell.evaluate(f"location.href = {json.dumps(attachment)}; return true")
        for address in (blob, attachment):
            shell.wait_for_log(f"скачивание отклонено: {address}", timeout=20)
        self.assertEqual(windows_named(shell, [SAVE_TITLE]), [])
        self.assertEqual(list(documents.iterdir()), [])
        self.assertEqual(shell.evaluate("return location.href"), site.origin + "/")

    def test_window_print_opens_the_print_dialog_and_the_page_learns_it_ended(self):
        # The print view the page sets up goes away on afterprint, so the page must hear of
        # a cancelled print as well as of one that went ahead.
        cases = [
            ("cancelled", close, ["after"], False),
            (
                "printed to a file",
                lambda dialog: press(dialog, "Down", "Return"),
                ["before", "after"],
                True,
            ),
        ]
        for case, answer, events, printed in cases:
            with self.subTest(case):
                project = self.project("fixture")
                shell = self.shell(project, automation=True)
                wait_for(
                    lambda: shell.evaluate("return document.readyState") == "complete"
                    and shell.visible_windows(),
                    30,
                    what="the app page",
                )
                # A document of the test's own, so that what prints does not hang on the
                # client's state; the print starts from a timer, so that this call returns
                # before the dialog holds the page.
                shell.evaluate(
                    """document.open();
                    document.write("<!doctype html><title>print</title><p>Печать: проверка</p>");
                    document.close();
                    window.printEvents = [];
                    addEventListener("beforeprint", () => printEvents.push("before"));
                    addEventListener("afterprint", () => printEvents.push("after"));
                    setTimeout(() => window.print(), 200);
                    return true"""
                )
                dialog = wait_for(
                    lambda: windows_named(shell, PRINT_TITLES), 20, what="the print dialog"
                )[0]
                answer(dialog)
                wait_for(
                    lambda: shell.evaluate("return printEvents.includes('after')"),
                    20,
                    what="afterprint",
                )
                self.assertEqual(shell.evaluate("return printEvents"), events)
                self.assertEqual(windows_named(shell, PRINT_TITLES), [])
                # GTK's "Print to File" writes output.pdf in the working directory.
                output = project.dir / "output.pdf"
                if printed:
                    wait_for(
                        lambda: output.is_file()
                        and output.read_bytes().rstrip().endswith(b"%%EOF"),
                        20,
                    )
                    self.assertTrue(output.read_bytes().startswith(b"%PDF-"))
                else:
                    self.assertFalse(output.exists())
                shell.stop()

    def test_the_clients_print_button_prints_the_conversation_and_the_page_returns(self):
        # The client draws its print view for "Печать" and takes it away on afterprint: after
        # a cancelled print as after a finished one, the conversation is back on screen.
        project = self.project()
        if project.kind != "devbackend":
            self.skipTest("needs the development backend")
        shell = self.shell(project, automation=True)
        wait_for(shell.visible_windows, 40, what="the main window")
        send_message(shell, "Покажи выписку")
        messages = "return document.querySelectorAll('[data-testid=message]').length"
        wait_for(lambda: shell.evaluate(messages) == 2, 20, what="the reply")
        output = project.dir / "output.pdf"
        for case, answer in [
            ("cancelled", close),
            ("printed", lambda d: press(d, "Down", "Return")),
        ]:
            with self.subTest(case):
                shell.evaluate(
                    """window.sawPrintView = false;
                    new MutationObserver(() => {
                      window.sawPrintView ||= Boolean(document.querySelector("[data-print-view]"));
                    }).observe(document.body, { childList: true, subtree: true });
                    const button = document.querySelector('button[aria-label="Печать"]');
                    setTimeout(() => button.click(), 200);
                    return true"""
                )
                dialog = wait_for(lambda: windows_named(shell, PRINT_TITLES), 20, what="the dialog")
                answer(dialog[0])
                wait_for(
                    lambda: shell.evaluate("return !document.querySelector('[data-print-view]')"),
                    20,
                    what="the print view to go",
                )
                self.assertTrue(shell.evaluate("return window.sawPrintView"))
                self.assertEqual(shell.evaluate(messages), 2)
        wait_for(lambda: output.is_file() and output.read_bytes().rstrip().endswith(b"%%EOF"), 20)
        self.assertTrue(output.read_bytes().startswith(b"%PDF-"))
