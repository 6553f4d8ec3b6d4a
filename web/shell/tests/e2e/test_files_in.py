"""End-to-end tests of files coming into the page in the real window: the file chooser of
the attach button, and pastes of what other programs put on the clipboard."""

import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import ShellTestCase, wait_for

COMPOSER = "document.querySelector('textarea[placeholder=\"Напишите сообщение…\"]')"
ATTACH = "document.querySelector('[aria-label=\"Прикрепить файл\"]')"
UPLOADS = "document.querySelectorAll('[data-testid=upload]').length"
# The names on the chips of the staged files.
STAGED_NAMES = "[...document.querySelectorAll('[aria-label=\"Убрать файл\"]')].map((b) => b.previousSibling.textContent)"


def visible_windows_named(shell, name):
    """The shell's visible windows with exactly this title (compared here: xdotool's own name
    pattern does not hold to non-ASCII titles)."""
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), "--name", "."],
        capture_output=True,
        text=True,
    ).stdout.split()

    def title(window):
        return subprocess.run(
            ["xdotool", "getwindowname", window], capture_output=True, text=True
        ).stdout

    return [int(w) for w in found if title(w).rstrip("\n") == name]


def clipboard_targets():
    """The kinds the clipboard's holder offers now."""
    answer = subprocess.run(
        ["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
        capture_output=True,
        timeout=5,
    )
    return answer.stdout.decode(errors="replace").split()


class FilesInTest(ShellTestCase):
    def open_conversation(self):
        """A shell on the development backend with its conversation pane ready; its window."""
        project = self.project()
        if project.kind != "devbackend":
            self.skipTest("needs the development backend")
        shell = self.shell(project, automation=True)
        window = wait_for(shell.visible_windows, 40, what="the window")[0]
        wait_for(
            lambda: shell.evaluate(f"return {COMPOSER}?.disabled === false && Boolean({ATTACH})"),
            30,
            what="the composer",
        )
        return shell, window

    def click(self, shell, window, element):
        """A real click of the pointer on the middle of the page's element."""
        x, y = shell.evaluate(
            f"""const r = {element}.getBoundingClientRect();
            return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
        )
        shell.click(window, x, y)

    def test_the_attach_button_opens_a_file_chooser_titled_in_russian(self):
        shell, window = self.open_conversation()
        picked = (
            Path(tempfile.mkdtemp(prefix="kelva-e2e-pick-")) / "akt-sverki.txt"
        )  # typed by xdotool, which types ASCII only
        picked.write_text("акт сверки", encoding="utf-8")
        self.addCleanup(shutil.rmtree, picked.parent, True)

        # Cancelled: nothing is uploaded, and the page goes on.
        self.click(shell, window, ATTACH)
        chooser = wait_for(
            lambda: visible_windows_named(shell, "Выберите файл"), 20, what="the file chooser"
        )[0]
        shell.request_close(chooser)
        wait_for(
            lambda: not visible_windows_named(shell, "Выберите файл"),
            20,
            what="the chooser to close",
        )
        self.assertEqual(shell.evaluate(f"return {COMPOSER}.disabled === false && {UPLOADS}"), 0)

        # A file typed into the chooser's location is attached.
        self.click(shell, window, ATTACH)
        chooser = wait_for(
            lambda: visible_windows_named(shell, "Выберите файл"), 20, what="the file chooser"
        )[0]
        # The chooser shows nothing to wait for between the keys: each step gets a moment.
        for keys in (["key", "ctrl+l"], ["type", "--delay", "10", str(picked)], ["key", "Return"]):
            subprocess.run(["xdotool", "windowfocus", "--sync", str(chooser), *keys], check=True)
            time.sleep(0.5)
        wait_for(
            lambda: shell.evaluate(f"return {STAGED_NAMES}") == [picked.name],
            20,
            what="the picked file",
        )

    def paste(self, shell, window, kind, data):
        """Puts `data` on the clipboard as `kind` (xclip, as another program would), then
        pastes it into the composer with the keyboard."""
        # In the foreground (-quiet), so that it is ours to end, and away from the test's output,
        # which CTest reads until every holder of it has gone.
        clip = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-t", kind, "-i"],
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.addCleanup(clip.wait)
        self.addCleanup(clip.kill)
        clip.stdin.write(data)
        clip.stdin.close()
        # xclip takes the clipboard only once it has read all of its input: a paste before
        # that would get what the last holder offered.
        wait_for(lambda: kind in clipboard_targets(), 10, what=f"the clipboard to offer {kind}")
        self.click(shell, window, COMPOSER)
        wait_for(
            lambda: shell.evaluate(f"return document.activeElement === {COMPOSER}"),
            10,
            what="the focus",
        )
        subprocess.run(["xdotool", "key", "ctrl+v"], check=True)

    def test_a_pasted_screenshot_and_files_copied_in_a_file_manager_are_staged(self):
        shell, window = self.open_conversation()
        folder = Path(tempfile.mkdtemp(prefix="kelva-e2e-paste-"))
        self.addCleanup(shutil.rmtree, folder, True)
        picture = folder / "shot.png"
        subprocess.run(["convert", "-size", "40x30", "xc:#4a4fc2", str(picture)], check=True)
        self.paste(shell, window, "image/png", picture.read_bytes())
        wait_for(
            lambda: shell.evaluate(f"return {STAGED_NAMES}") == ["image.png"],
            20,
            what="the pasted picture",
        )

        first, second = folder / "Акт сверки.txt", folder / "Выписка.csv"
        first.write_text("акт", encoding="utf-8")
        second.write_text("дата;сумма", encoding="utf-8")
        uris = "".join(f"{p.as_uri()}\r\n" for p in (first, second))
        self.paste(shell, window, "text/uri-list", uris.encode())
        wait_for(
            lambda: shell.evaluate(f"return {STAGED_NAMES}")
            == ["image.png", first.name, second.name],
            20,
            what="the pasted files",
        )
        # Pasted text stays text.
        self.paste(shell, window, "UTF8_STRING", "Дата\tСумма".encode())
        wait_for(
            lambda: shell.evaluate(f"return {COMPOSER}.value") == "Дата\tСумма",
            10,
            what="the pasted text",
        )
        self.assertEqual(len(shell.evaluate(f"return {STAGED_NAMES}")), 3)


if __name__ == "__main__":
    unittest.main()
