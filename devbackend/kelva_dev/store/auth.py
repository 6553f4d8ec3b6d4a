"""Sign-in: credentials and session tokens (stored as hashes only)."""

import hashlib
import json
import secrets

from .. import passwords


def token_hash(token):
    return hashlib.sha256(token.encode("utf-8", "surrogateescape")).hexdigest()


class AuthStore:
    @staticmethod
    def _account(row):
        """The signed-in user as the client receives it."""
        return {
            "id": row["id"],
            "name": row["name"],
            "username": row["username"],
            "role": row["role"],
            "can_post": bool(row["can_post"]),
            "chat_ids": json.loads(row["chat_ids"]),
        }

    def check_login(self, username, password):
        """The account for these credentials, or None. Unknown names cost as much as
        known ones, so timing does not tell which names exist."""
        with self.read() as db:
            row = db.execute("SELECT * FROM users WHERE username=?", (username,)).fetchone()
        stored = row["password_hash"] if row is not None else None
        if not passwords.verify_password(password, stored):
            return None
        return self._account(row)

    def create_session(self, user_id, now):
        token = secrets.token_urlsafe(32)
        with self.tx() as db:
            db.execute("INSERT INTO sessions VALUES (?,?,?)", (token_hash(token), user_id, now))
        return token

    def session_user(self, token):
        with self.read() as db:
            row = db.execute(
                "SELECT users.* FROM sessions JOIN users ON users.id = sessions.user_id"
                " WHERE token_hash=?",
                (token_hash(token),),
            ).fetchone()
        return None if row is None else self._account(row)

    def delete_session(self, token):
        with self.tx() as db:
            db.execute("DELETE FROM sessions WHERE token_hash=?", (token_hash(token),))
