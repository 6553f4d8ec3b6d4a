"""Seeds the bridge's message reader: calls as each host's page sends them, from the app page
and from others, with the right key and without.

usage: seeds_bridge_fuzz.py CORPUS
"""

import seedlib

KEY = b"0123456789abcdef0123456789abcdef"
PAGES = [
    b"http://kelva.localhost/index.html",
    b"kelva://localhost/index.html",
    b"https://evil.example/",
]
MESSAGES = [
    (KEY, b"1", b"get_api_token", b"null"),
    (KEY, b"12", b"get_api_token", b'{"a":"x\\ny"}'),
    (KEY, b"3", b"open_folder", b"null\nmore"),
    (b"k3y", b"99", b"get_api_token", b"null"),
]
seeds = []
for page in PAGES:
    for key, number, command, arguments in MESSAGES:
        seeds.append(b"\x00" + page + b"\xff" + b"\n".join([key, number, command, arguments]))
        seeds.append(b"\x01" + b"\xff".join([page, key, command, arguments]))
seedlib.write(seeds)
