"""Failed sign-ins per address: after a few, each further check waits longer."""

import threading
import time

FREE_FAILURES = 5
FIRST_WAIT = 5.0
LONGEST_WAIT = 60.0
# An address whose last failure is this old starts afresh.
FORGET_AFTER = 15 * 60


class SignInThrottle:
    def __init__(self):
        self._lock = threading.Lock()
        self._failures = {}  # address → (failures in a row, moment of the last one)

    def wait(self, address):
        """Seconds before a sign-in from this address is checked again (0: at once)."""
        with self._lock:
            count, last = self._failures.get(address, (0, 0.0))
        if count < FREE_FAILURES:
            return 0.0
        delay = min(FIRST_WAIT * 2 ** (count - FREE_FAILURES), LONGEST_WAIT)
        return max(0.0, last + delay - time.monotonic())

    def failed(self, address):
        now = time.monotonic()
        with self._lock:
            if len(self._failures) > 10_000:
                self._failures = {
                    a: f for a, f in self._failures.items() if now - f[1] < FORGET_AFTER
                }
            count, last = self._failures.get(address, (0, now))
            if now - last >= FORGET_AFTER:
                count = 0
            self._failures[address] = (count + 1, now)

    def succeeded(self, address):
        with self._lock:
            self._failures.pop(address, None)
