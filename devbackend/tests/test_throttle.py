"""The sign-in throttle on a clock of the test's own."""

import unittest

from kelva_dev import throttle
from kelva_dev.throttle import SignInThrottle


class FakeClock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class Throttle(unittest.TestCase):
    def setUp(self):
        self.clock = FakeClock()
        self.throttle = SignInThrottle(clock=self.clock)

    def fail_times(self, times, name="admin", address="127.0.0.1"):
        for _ in range(times):
            self.throttle.failed(name, address)

    def test_waits_grow_after_the_free_failures_up_to_the_longest(self):
        expected = {4: 0.0, 5: 5.0, 6: 10.0, 7: 20.0, 8: 40.0, 9: 60.0, 12: 60.0}
        for failures, wait in expected.items():
            with self.subTest(failures=failures):
                self.throttle.succeeded("admin", "127.0.0.1")
                self.fail_times(failures)
                self.assertEqual(self.throttle.wait("admin", "127.0.0.1"), wait)
        self.clock.now += 25
        self.assertEqual(self.throttle.wait("admin", "127.0.0.1"), 35.0, "the wait runs down")

    def test_the_key_is_the_name_and_the_address(self):
        self.fail_times(6)
        self.assertGreater(self.throttle.wait("admin", "127.0.0.1"), 0)
        for name, address in (
            ("user", "127.0.0.1"),
            ("admin", "127.0.0.2"),
            ("Admin", "127.0.0.1"),
        ):
            with self.subTest(name=name, address=address):
                self.assertEqual(self.throttle.wait(name, address), 0.0)

    def test_a_right_password_resets_the_count(self):
        self.fail_times(4)
        self.throttle.succeeded("admin", "127.0.0.1")
        self.fail_times(4)
        self.assertEqual(self.throttle.wait("admin", "127.0.0.1"), 0.0)
        self.fail_times(1)
        self.assertEqual(self.throttle.wait("admin", "127.0.0.1"), throttle.FIRST_WAIT)

    def test_failures_are_forgotten_after_their_window(self):
        self.fail_times(6)
        self.clock.now += throttle.FORGET_AFTER - 1
        self.fail_times(1)
        self.assertEqual(self.throttle.wait("admin", "127.0.0.1"), 20.0, "inside the window")
        self.clock.now += throttle.FORGET_AFTER
        self.fail_times(1)
        self.assertEqual(self.throttle.wait("admin", "127.0.0.1"), 0.0, "a fresh count of one")

    def test_a_flood_of_names_stays_bounded_and_keeps_the_target(self):
        self.fail_times(9)
        for i in range(3 * throttle.MAX_KEYS):
            self.throttle.failed(f"made-up-{i}", "127.0.0.1")
            self.clock.now += 0.001
        self.assertLessEqual(len(self.throttle), throttle.MAX_KEYS)
        self.assertGreater(self.throttle.wait("admin", "127.0.0.1"), 0, "the target is still held")
        long_name = "я" * 100_000
        self.fail_times(6, name=long_name)
        self.assertGreater(self.throttle.wait(long_name, "127.0.0.1"), 0)


if __name__ == "__main__":
    unittest.main()
