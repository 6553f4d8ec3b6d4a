"""The settings record, secrets included."""

from .. import seed


class SettingsStore:
    def settings(self):
        """The stored settings, secrets included (never send this as is)."""
        return {**seed.DEFAULT_SETTINGS, **self.get_kv("settings", {})}

    def update_settings(self, patch):
        with self.tx() as db:
            current = self._kv(db, "settings", {})
            current.update(patch)
            self._set_kv(db, "settings", current)
