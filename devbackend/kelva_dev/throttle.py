"""Failed sign-ins per account name and address: after a few, each further check waits longer.

Every local client comes from 127.0.0.1, so the name is part of the key: wrong passwords for one
account hold up that account only, and everyone else still signs in.
"""

import threading
import time

FREE_FAILURES = 5
FIRST_WAIT = 5.0
LONGEST_WAIT = 60.0
# A key whose last failure is this old starts afresh.
FORGET_AFTER = 15 * 60
# Names are outside input: the table keeps at most this many keys and this much of each name.
MAX_KEYS = 10_000
NAME_LIMIT = 256


def key_of(username, address):
    return (username[:NAME_LIMIT], address)


class SignInThrottle:
    def __init__(self, clock=time.monotonic):
        self._clock = clock
        self._lock = threading.Lock()
        self._failures = {}  # (name, address) → (failures in a row, moment of the last one)

    def wait(self, username, address):
        """Seconds before a sign-in with this name from this address is checked again (0: now)."""
        with self._lock:
            count, last = self._failures.get(key_of(username, address), (0, 0.0))
        if count < FREE_FAILURES:
            return 0.0
        delay = min(FIRST_WAIT * 2 ** (count - FREE_FAILURES), LONGEST_WAIT)
        return max(0.0, last + delay - self._clock())

    def failed(self, username, address):
        now = self._clock()
        key = key_of(username, address)
        with self._lock:
            count, last = self._failures.get(key, (0, now))
            if now - last >= FORGET_AFTER:
                count = 0
            self._failures[key] = (count + 1, now)
            if len(self._failures) > MAX_KEYS:
                self._shrink(now)

    def succeeded(self, username, address):
        with self._lock:
            self._failures.pop(key_of(username, address), None)

    def __len__(self):
        with self._lock:
            return len(self._failures)

    def _shrink(self, now):
        """Forgets what is past its window, then, while the table is still full, the keys with
        the fewest failures (oldest first): a flood of made-up names cannot push out the
        account it is aimed at. Shrinks well below the bound, so this runs seldom."""
        kept = {k: f for k, f in self._failures.items() if now - f[1] < FORGET_AFTER}
        room = MAX_KEYS * 3 // 4
        if len(kept) > room:
            ranked = sorted(kept.items(), key=lambda item: (item[1][0], item[1][1]), reverse=True)
            kept = dict(ranked[:room])
        self._failures = kept
