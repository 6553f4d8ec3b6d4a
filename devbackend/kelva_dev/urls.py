"""Credentials inside an address (scheme://user:password@host/...): hidden wherever the
address is shown or logged, and kept when the hidden form comes back."""

import re

HIDDEN = "***"
# The user information runs from the scheme to the last "@" before the path, query or fragment.
_USERINFO = re.compile(r"\b([a-z][a-z0-9+.\-]*://)([^/?#\s]*)@", re.IGNORECASE)


def hide_credentials(text):
    """The text with the user information of every address in it replaced by ***."""
    return _USERINFO.sub(lambda m: f"{m.group(1)}{HIDDEN}@", text)


def without_credentials(url):
    """The address with no user information at all (for a link that is followed)."""
    return _USERINFO.sub(lambda m: m.group(1), url)


def restore_credentials(url, stored):
    """The address to keep when `url` comes back from a form that showed `stored` hidden: a
    hidden user information is replaced by the stored one, anything else is taken as typed."""
    found = _USERINFO.match(url)
    kept = _USERINFO.match(stored)
    if found is None or kept is None or found.group(2) != HIDDEN:
        return url
    return kept.group(0) + url[found.end() :]
