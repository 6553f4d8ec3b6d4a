"""Seeds the embedded client's lookup: the built client's own files (web/dist), as paths and
as the Windows host's request addresses, and paths that try to leave it.

usage: seeds_embedded_fuzz.py CORPUS
"""

import os

import seedlib

DIST = os.path.join(seedlib.HERE, "..", "..", "..", "dist")
paths = [b"/", b"/index.html", b"/../index.html", b"/assets/%2e%2e/index.html", b"//index.html"]
for folder, _, files in os.walk(DIST):
    for name in files:
        relative = os.path.relpath(os.path.join(folder, name), DIST).replace(os.sep, "/")
        paths.append(b"/" + relative.encode())
seeds = []
for path in paths:
    seeds.append(b"\x00" + path)
    for address in [
        b"http://kelva.localhost" + path,
        b"http://kelva.localhost" + path + b"?v=1#top",
    ]:
        seeds.append(b"\x01" + address)
seeds.append(b"\x01http://user@kelva.localhost/index.html")
seeds.append(b"\x01http://kelva.localhost.evil.example/index.html")
seedlib.write(seeds)
