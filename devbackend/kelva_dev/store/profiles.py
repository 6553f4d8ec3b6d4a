"""1С connection profiles and the active one."""

import secrets

from ..errors import HttpError, not_found
from ..urls import hide_credentials, restore_credentials

# Column names that updates may touch; nothing else ever reaches the SQL text.
PROFILE_FIELDS = ("name", "base_url", "login", "password", "verify_ssl", "timeout", "legacy")


def _number(value):
    return int(value) if float(value).is_integer() else value


class ProfilesStore:
    @staticmethod
    def _profile(row, with_password=False):
        """The record as the client sees it: the password left out and credentials inside the
        address hidden; with_password (for the agents) gives both as stored."""
        profile = {
            "id": row["id"],
            "name": row["name"],
            "base_url": row["base_url"] if with_password else hide_credentials(row["base_url"]),
            "login": row["login"],
            "password_set": bool(row["password"]),
            "verify_ssl": bool(row["verify_ssl"]),
            "timeout": _number(row["timeout"]),
            "legacy": bool(row["legacy"]),
        }
        if with_password:
            profile["password"] = row["password"] or ""
        return profile

    def profiles(self):
        with self.read() as db:
            rows = db.execute("SELECT * FROM profiles ORDER BY position").fetchall()
            active = self._kv(db, "active_profile_id", "")
        return [self._profile(r) for r in rows], active

    def profile(self, profile_id, with_password=False):
        with self.read() as db:
            row = db.execute("SELECT * FROM profiles WHERE id=?", (profile_id,)).fetchone()
        return None if row is None else self._profile(row, with_password)

    def active_profile(self, with_password=False):
        return self.profile(self.get_kv("active_profile_id", ""), with_password)

    def create_profile(self, fields):
        profile_id = "p-" + secrets.token_hex(4)
        with self.tx() as db:
            pos = db.execute("SELECT COALESCE(MAX(position), -1) + 1 FROM profiles").fetchone()[0]
            db.execute(
                "INSERT INTO profiles VALUES (?,?,?,?,?,?,?,?,?)",
                (
                    profile_id,
                    pos,
                    fields.get("name", ""),
                    fields.get("base_url", ""),
                    fields.get("login", ""),
                    fields.get("password") or None,
                    int(fields.get("verify_ssl", True)),
                    fields.get("timeout", 120),
                    int(fields.get("legacy", False)),
                ),
            )
            # The first base of an empty list is the one to work with.
            if not self._kv(db, "active_profile_id", ""):
                self._set_kv(db, "active_profile_id", profile_id)
            row = db.execute("SELECT * FROM profiles WHERE id=?", (profile_id,)).fetchone()
        return self._profile(row)

    def update_profile(self, profile_id, fields):
        with self.tx() as db:
            stored = db.execute("SELECT * FROM profiles WHERE id=?", (profile_id,)).fetchone()
            if stored is None:
                raise not_found("База 1С не найдена")
            for key, value in fields.items():
                if key not in PROFILE_FIELDS:
                    raise ValueError(key)
                if key == "base_url":
                    # The form sends back the address as it was shown, credentials hidden.
                    value = restore_credentials(value, stored["base_url"])
                elif key == "password":
                    value = value or None
                elif key in ("verify_ssl", "legacy"):
                    value = int(value)
                db.execute(f"UPDATE profiles SET {key}=? WHERE id=?", (value, profile_id))
            row = db.execute("SELECT * FROM profiles WHERE id=?", (profile_id,)).fetchone()
        return self._profile(row)

    def delete_profile(self, profile_id):
        with self.tx() as db:
            if db.execute("SELECT 1 FROM profiles WHERE id=?", (profile_id,)).fetchone() is None:
                raise not_found("База 1С не найдена")
            if self._kv(db, "active_profile_id", "") == profile_id:
                raise HttpError(409, "Активную базу удалить нельзя — сначала активируйте другую")
            db.execute("DELETE FROM profiles WHERE id=?", (profile_id,))

    def activate_profile(self, profile_id):
        with self.tx() as db:
            if db.execute("SELECT 1 FROM profiles WHERE id=?", (profile_id,)).fetchone() is None:
                raise not_found("База 1С не найдена")
            self._set_kv(db, "active_profile_id", profile_id)
