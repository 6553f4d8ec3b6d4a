"""Moments as the history stores them."""

import datetime


def iso(moment):
    """A UTC moment in ISO 8601 with milliseconds: 2025-12-08T09:05:00.123Z."""
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def now_iso():
    return iso(datetime.datetime.now(datetime.timezone.utc))
