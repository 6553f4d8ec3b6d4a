"""The readers of outside input against their properties (tests/properties.py), a short
derandomised run of each; `python3 fuzz.py` runs them for longer."""

import unittest

from hypothesis import HealthCheck, given, settings

from .properties import TARGETS

SHORT = settings(
    max_examples=300,
    derandomize=True,
    database=None,
    deadline=None,
    suppress_health_check=list(HealthCheck),
)


class Properties(unittest.TestCase):
    pass


def _test(target):
    @SHORT
    @given(target.strategy)
    def test(self, example):
        target.check(example)

    test.__doc__ = target.check.__doc__
    return test


for _target in TARGETS:
    setattr(Properties, "test_" + _target.name.replace("-", "_"), _test(_target))


if __name__ == "__main__":
    unittest.main()
