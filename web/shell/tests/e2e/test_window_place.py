"""The main window in the real window system: it comes back where and as large as the user
left it, a place no screen shows any more is brought back onto the screen, a damaged state
file opens the window as always, the zoom keys zoom the page and the zoom is kept, and a
reply that lands while another window has the focus asks for the user's attention."""

import shutil
import subprocess
import tempfile
from pathlib import Path

from harness import BUILD, ShellTestCase, wait_for, window_origin
from test_shell import send_message

# The virtual display of the suite (xvfb-run -s "-screen 0 1920x1080x24"); without a window
# manager the whole screen is the work area.
SCREEN = (1920, 1080)


class WindowPlaceTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.state_home = Path(tempfile.mkdtemp(prefix="kelva-e2e-state-"))
        self.addCleanup(shutil.rmtree, self.state_home, ignore_errors=True)
        self.place_file = self.state_home / "kelva" / "window-local.txt"

    def start(self, project, **kwargs):
        shell = self.shell(project, state_home=self.state_home, **kwargs)

        def window():
            self.assertIsNone(shell.proc.poll(), shell.output())
            windows = shell.visible_windows()
            return windows[0] if windows else None

        return shell, wait_for(window, 40, what="the main window")

    def saved(self):
        try:
            text = self.place_file.read_text(encoding="utf-8")
        except OSError:
            return {}
        return {name: int(value) for name, value in (line.split(" ") for line in text.splitlines())}

    def place(self, shell, window):
        return (*window_origin(window), *shell.window_geometry(window))

    def close(self, shell, window):
        shell.request_close(window)
        self.assertEqual(shell.wait_exit(), 0, shell.output())

    def write_place(self, text):
        self.place_file.parent.mkdir(parents=True, exist_ok=True)
        self.place_file.write_text(text, encoding="utf-8")

    def test_the_window_comes_back_where_and_as_large_as_it_was_left(self):
        project = self.project("fixture")
        shell, window = self.start(project)
        self.assertEqual(shell.window_geometry(window), (1280, 800))
        subprocess.run(["xdotool", "windowmove", "--sync", str(window), "210", "140"], check=True)
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), "1000", "700"], check=True)
        # Kept once the move and the resize have settled, before any close.
        wanted = {"x": 210, "y": 140, "width": 1000, "height": 700, "maximized": 0, "zoom": 100}
        wait_for(
            lambda: self.saved() == wanted,
            10,
            what=f"the place saved as {wanted}, not {self.saved()}",
        )
        self.close(shell, window)
        self.assertEqual(self.saved(), wanted)

        shell, window = self.start(project)
        self.assertEqual(self.place(shell, window), (210, 140, 1000, 700))
        self.close(shell, window)

    def test_a_place_no_screen_shows_comes_back_onto_the_screen(self):
        project = self.project("fixture")
        width, height = SCREEN
        cases = [
            (
                "beyond the right and bottom edges",
                "x 5000\ny 3000\nwidth 1000\nheight 700\n",
                (width - 1000, height - 700, 1000, 700),
            ),
            (
                "above and left of the screen",
                "x -4000\ny -900\nwidth 900\nheight 600\n",
                (0, 0, 900, 600),
            ),
            (
                "larger than the screen",
                "x 100\ny 50\nwidth 3840\nheight 2160\n",
                (0, 0, width, height),
            ),
            (
                "smaller than the least size",
                "x 300\ny 200\nwidth 400\nheight 300\n",
                (300, 200, 720, 520),
            ),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.write_place(text)
                shell, window = self.start(project)
                self.assertEqual(self.place(shell, window), expected)
                self.close(shell, window)

    def test_a_damaged_state_file_opens_the_window_as_always_and_is_written_anew(self):
        project = self.project("fixture")
        self.write_place("x 10\ny 10\nwidth 1000\nheight \x00\xff\n")
        shell, window = self.start(project)
        self.assertEqual(shell.window_geometry(window), (1280, 800))
        self.close(shell, window)
        saved = self.saved()
        self.assertEqual((saved["width"], saved["height"], saved["zoom"]), (1280, 800, 100))

    def page_width(self, shell):
        """The page's width in CSS pixels: the window's 1280 divided by the zoom."""
        return shell.evaluate("return document.documentElement.clientWidth")

    def test_the_zoom_keys_zoom_the_page_and_the_zoom_is_kept(self):
        project = self.project("fixture")
        shell, window = self.start(project, automation=True)
        wait_for(lambda: self.page_width(shell) == 1280, 20, what="the page at 100 %")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        steps = [
            (["key", "ctrl+plus"], 110),
            (["key", "ctrl+equal"], 125),
            (["key", "ctrl+KP_Add"], 150),
            (["key", "ctrl+minus"], 125),
            (["key", "ctrl+0"], 100),
            (["key", "ctrl+minus"], 90),
            (["key", "ctrl+minus", "ctrl+minus", "ctrl+minus"], 80),  # no lower than 80 %
            (["key", "ctrl+0"], 100),
            (
                ["keydown", "ctrl", "click", "4", "keyup", "ctrl"],
                110,
            ),  # the wheel away from the user
            (["keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl"], 150),
            (["keydown", "ctrl", "click", "5", "keyup", "ctrl"], 125),
        ]
        for keys, percent in steps:
            with self.subTest(keys=keys):
                subprocess.run(["xdotool", *keys], check=True)
                expected = round(1280 * 100 / percent)
                wait_for(
                    lambda: abs(self.page_width(shell) - expected) <= 1,
                    5,
                    what=f"the page at {percent} %",
                )
                wait_for(
                    lambda: self.saved().get("zoom") == percent, 5, what=f"the zoom {percent} saved"
                )
        # A plain wheel scrolls and does not zoom: the next step up from 125 % is still 150 %.
        subprocess.run(["xdotool", "click", "5", "key", "ctrl+plus"], check=True)
        wait_for(lambda: self.saved().get("zoom") == 150, 5, what="the zoom 150 saved")
        subprocess.run(["xdotool", "key", "ctrl+minus"], check=True)
        wait_for(lambda: self.saved().get("zoom") == 125, 5, what="the zoom 125 saved")
        self.close(shell, window)

        shell, window = self.start(project, automation=True)
        wait_for(
            lambda: abs(self.page_width(shell) - 1024) <= 1, 20, what="the page at 125 % again"
        )
        self.close(shell, window)

    def test_a_reply_that_lands_while_another_window_has_the_focus_asks_for_attention(self):
        project = self.project()
        shell, window = self.start(project, automation=True)
        other = subprocess.Popen(
            [str(BUILD / "tests" / "kelva-drag-source"), "https://example.com/", "200", "200"],
            stdout=subprocess.PIPE,
            text=True,
        )
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        self.addCleanup(other.stdout.close)
        self.assertEqual(other.stdout.readline().strip(), "ready")
        other_window = shell.source_window(other.pid)

        # In front: a reply asks for nothing.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        wait_for(
            lambda: shell.evaluate("return document.hasFocus()"),
            10,
            what="the page to have the focus",
        )
        send_message(shell, "Покажи выписку")
        wait_for(lambda: self.messages(shell) == 2, 20, what="the first reply")
        self.assertFalse(urgent(window))

        # Behind another window: the reply asks for attention until the window is activated.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(other_window)], check=True)
        wait_for(
            lambda: not shell.evaluate("return document.hasFocus()"),
            10,
            what="the page to lose the focus",
        )
        send_message(shell, "Покажи выписку ещё раз")
        wait_for(lambda: self.messages(shell) == 4, 20, what="the second reply")
        wait_for(lambda: urgent(window), 10, what="the urgency hint")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        wait_for(lambda: not urgent(window), 10, what="the urgency hint to be cleared")
        self.close(shell, window)

    def messages(self, shell):
        return shell.evaluate("return document.querySelectorAll('[data-testid=message]').length")


def urgent(window):
    """Whether the window's WM_HINTS carry the urgency flag (there is no window manager here
    to turn it into _NET_WM_STATE_DEMANDS_ATTENTION)."""
    out = subprocess.run(
        ["xprop", "-id", str(window), "WM_HINTS"], capture_output=True, text=True
    ).stdout
    return "urgency" in out.lower()
