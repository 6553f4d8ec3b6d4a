"""Seeds the navigation policy: every address of the URL conformance data, the app's own
pages, and server windows with addresses on and off their server.

usage: seeds_navigation_fuzz.py CORPUS
"""

import seedlib

APP = [
    b"kelva://localhost/index.html",
    b"http://kelva.localhost/index.html#/chat",
    b"https://kelva.localhost/",
    b"http://localhost:5173/src/main.tsx",
    b"https://example.com/help",
    b"mailto:support@example.com",
    b"javascript:alert(1)",
    b"file:///etc/passwd",
]
SERVERS = [
    (b"http://192.168.1.20:8000/", b"http://192.168.1.20:8000/chat"),
    (b"https://kelva.example/", b"https://kelva.example:443/x"),
    (b"https://kelva.example/", b"https://user@kelva.example/"),
    (b"http://[::1]:8000/", b"http://[0:0::1]:8000/"),
]
seedlib.write(
    seedlib.url_inputs() + APP + [server + b"\xff" + address for server, address in SERVERS]
)
