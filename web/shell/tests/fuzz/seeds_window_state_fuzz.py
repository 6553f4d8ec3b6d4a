"""Seeds the window place file: places as the shell writes them, files edited by hand, and
each with one screen, two side by side and a small one.

usage: seeds_window_state_fuzz.py CORPUS
"""

import struct

import seedlib

FILES = [
    b"x 120\ny 80\nwidth 1400\nheight 900\nmaximized 1\nzoom 125\n",
    b"width 1280\nheight 800\nmaximized 0\nzoom 100\n",
    b"x -1900\r\ny 40\r\nwidth 800\r\nheight 600\r\n",
    b"x 5000\ny 5000\nwidth 3000\nheight 2000\nzoom 200\n",
    b"width 1280\nwidth 1280\nheight 800\n",
    b"x 10\nwidth 1280\nheight 800\n",
    b"width +1280\nheight 800\n",
    b"",
]
SCREENS = [
    [],
    [(0, 0, 1920, 1040)],
    [(0, 0, 1920, 1040), (1920, 0, 2560, 1400)],
    [(-1280, 200, 1280, 984), (0, 0, 1366, 728)],
    [(0, 0, 640, 480)],
]


def areas(screens):
    return b"".join(struct.pack("<4i", *screen) for screen in screens)


seedlib.write(
    [text + (b"\xff" + areas(screens) if screens else b"") for text in FILES for screens in SCREENS]
)
