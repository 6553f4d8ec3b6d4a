"""Salted password hashes (scrypt), stored as "scrypt$n$r$p$salt$hash" in hex."""

import hashlib
import hmac
import os

N, R, P = 2**14, 8, 1
# Checked against when the account does not exist, so both paths cost the same.
_DUMMY = None


def hash_password(password, salt=None):
    salt = salt if salt is not None else os.urandom(16)
    digest = hashlib.scrypt(password.encode("utf-8", "surrogatepass"), salt=salt, n=N, r=R, p=P)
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
        candidate = hashlib.scrypt(
            password.encode("utf-8", "surrogatepass"), salt=bytes.fromhex(salt), n=int(n), r=int(r), p=int(p)
        )
    except ValueError:
        return False
    return hmac.compare_digest(candidate.hex(), digest) and known
