"""Seeds the trust rule: the files the shell runs or obeys, as written and resolved, in
folders of this user, of the administrator, of others, shared and sticky.

usage: seeds_trust_fuzz.py CORPUS
"""

import seedlib

FILES = [
    (b"/home/user/kelva/data/.api_token", b"/home/user/kelva/data/.api_token"),
    (b"/home/user/kelva/venv/bin/python", b"/usr/bin/python3.11"),
    (b"/tmp/kelva/server.txt", b"/tmp/kelva/server.txt"),
    (b"kelva/../kelva/./server.txt", b"/home/user/kelva/server.txt"),
    (b"/opt/kelva//server.txt", b"/opt/kelva/server.txt"),
    (b"/home/user/link/server.txt", b"/srv/shared/server.txt"),
]
# Owner in bits 0-1 (this user, the administrator, another), 2 others may write, 3 sticky,
# 4 unreadable.
RIGHTS = [b"", b"\x00", b"\x01\x00", b"\x0d\x00\x01", b"\x04\x00", b"\x02\x00\x00", b"\x10\x00"]
seeds = [
    file + b"\xff" + resolved + b"\xff" + rights for file, resolved in FILES for rights in RIGHTS
]
seeds.append(b"/home/user/kelva/missing.txt")
seedlib.write(seeds)
