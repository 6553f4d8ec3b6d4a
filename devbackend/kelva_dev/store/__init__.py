"""SQLite storage, one module per area as under endpoints/; Store puts them together."""

from .agents import AgentsStore
from .auth import AuthStore
from .database import Database
from .first_start import fill_empty
from .history import HistoryStore
from .profiles import ProfilesStore
from .settings import SettingsStore
from .uploads import UploadsStore
from .users import UsersStore


class Store(
    SettingsStore,
    AgentsStore,
    ProfilesStore,
    UsersStore,
    AuthStore,
    HistoryStore,
    UploadsStore,
    Database,
):
    def __init__(self, path):
        super().__init__(path)
        self.seeded_accounts = fill_empty(self)


__all__ = ["Store"]
