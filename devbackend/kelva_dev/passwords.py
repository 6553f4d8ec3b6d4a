"""Salted password hashes (scrypt), stored as "scrypt$n$r$p$salt$hash" in hex."""

import hashlib
import hmac
import os
from concurrent.futures import ThreadPoolExecutor

N, R, P = 2**14, 8, 1
# Each check holds about 16 MiB; a few long-lived threads run them all, so a burst of sign-ins
# queues instead of taking memory per request (and per thread's allocator arena).
CHECKS_AT_ONCE = 2
_checks = ThreadPoolExecutor(max_workers=CHECKS_AT_ONCE, thread_name_prefix="password-check")


def _scrypt(password, salt, n, r, p):
    data = password.encode("utf-8", "surrogatepass")
    return _checks.submit(hashlib.scrypt, data, salt=salt, n=n, r=r, p=p).result()


# Checked against when the account does not exist, so both paths cost the same.
_DUMMY = None


def hash_password(password, salt=None):
    salt = salt if salt is not None else os.urandom(16)
    digest = _scrypt(password, salt, N, R, P)
    return f"scrypt${N}${R}${P}${salt.hex()}${digest.hex()}"


def verify_password(password, stored):
    global _DUMMY
    if not stored:
        if _DUMMY is None:
            _DUMMY = hash_password("")
        stored, known = _DUMMY, False
    else:
        known = True
    try:
        scheme, n, r, p, salt, digest = stored.split("$")
        if scheme != "scrypt":
            return False
        candidate = _scrypt(password, bytes.fromhex(salt), int(n), int(r), int(p))
    except ValueError:
        return False
    return hmac.compare_digest(candidate.hex(), digest) and known
