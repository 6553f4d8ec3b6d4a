"""Users and the chats each may use."""

import json
import secrets

from ..errors import HttpError, not_found


class UsersStore:
    @staticmethod
    def _user(row):
        return {"id": row["id"], "name": row["name"], "chat_ids": json.loads(row["chat_ids"])}

    def users(self):
        with self.read() as db:
            return [self._user(r) for r in db.execute("SELECT * FROM users ORDER BY position")]

    def create_user(self, name, chat_ids):
        user_id = "u-" + secrets.token_hex(4)
        with self.tx() as db:
            pos = db.execute("SELECT COALESCE(MAX(position), -1) + 1 FROM users").fetchone()[0]
            db.execute(
                "INSERT INTO users VALUES (?,?,?,?,NULL,NULL,'user',0)",
                (user_id, pos, name, json.dumps(chat_ids, ensure_ascii=False)),
            )
            row = db.execute("SELECT * FROM users WHERE id=?", (user_id,)).fetchone()
        return self._user(row)

    def update_user(self, user_id, fields):
        with self.tx() as db:
            if db.execute("SELECT 1 FROM users WHERE id=?", (user_id,)).fetchone() is None:
                raise not_found("Пользователь не найден")
            if "name" in fields:
                db.execute("UPDATE users SET name=? WHERE id=?", (fields["name"], user_id))
            if "chat_ids" in fields:
                db.execute(
                    "UPDATE users SET chat_ids=? WHERE id=?",
                    (json.dumps(fields["chat_ids"], ensure_ascii=False), user_id),
                )
            row = db.execute("SELECT * FROM users WHERE id=?", (user_id,)).fetchone()
        return self._user(row)

    def delete_user(self, user_id):
        with self.tx() as db:
            row = db.execute("SELECT * FROM users WHERE id=?", (user_id,)).fetchone()
            if row is None:
                raise not_found("Пользователь не найден")
            if row["role"] == "admin" and row["password_hash"]:
                admins = db.execute(
                    "SELECT COUNT(*) FROM users WHERE role='admin' AND password_hash IS NOT NULL"
                ).fetchone()[0]
                if admins <= 1:
                    raise HttpError(
                        409, "Нельзя удалить последнего администратора, который может войти"
                    )
            db.execute("DELETE FROM users WHERE id=?", (user_id,))
