"""SQLite storage. One connection behind one lock; every write is one transaction."""

import contextlib
import hashlib
import json
import secrets
import sqlite3
import threading

from . import passwords, seed
from .errors import HttpError, not_found

SCHEMA = """
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS agents (
  id TEXT PRIMARY KEY, position INTEGER NOT NULL, name TEXT NOT NULL, description TEXT NOT NULL,
  enabled INTEGER NOT NULL, provider TEXT, model TEXT, url_path TEXT NOT NULL, system_prompt TEXT,
  actions TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS profiles (
  id TEXT PRIMARY KEY, position INTEGER NOT NULL, name TEXT NOT NULL, base_url TEXT NOT NULL,
  login TEXT NOT NULL, password TEXT, verify_ssl INTEGER NOT NULL, timeout REAL NOT NULL,
  legacy INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, position INTEGER NOT NULL, name TEXT NOT NULL, chat_ids TEXT NOT NULL,
  username TEXT UNIQUE, password_hash TEXT, role TEXT NOT NULL, can_post INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT, conversation_id TEXT NOT NULL, role TEXT NOT NULL,
  text TEXT NOT NULL, created_at TEXT NOT NULL, executed_by TEXT, blocks TEXT, file_names TEXT,
  onec_posted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS messages_by_conversation ON messages (conversation_id, id);
CREATE TABLE IF NOT EXISTS pending (
  conversation_id TEXT PRIMARY KEY, payload TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  file_id TEXT PRIMARY KEY, filename TEXT NOT NULL, size INTEGER NOT NULL, content_type TEXT NOT NULL,
  created_at TEXT NOT NULL);
"""

# Column names that updates may touch; nothing else ever reaches the SQL text.
AGENT_FIELDS = ("name", "description", "provider", "model", "system_prompt", "url_path")
PROFILE_FIELDS = ("name", "base_url", "login", "password", "verify_ssl", "timeout", "legacy")


def token_hash(token):
    return hashlib.sha256(token.encode("utf-8", "surrogateescape")).hexdigest()


def _number(value):
    return int(value) if float(value).is_integer() else value


class Store:
    def __init__(self, path):
        self._lock = threading.RLock()
        self._db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self._db.row_factory = sqlite3.Row
        self._db.execute("PRAGMA journal_mode=WAL")
        self._db.execute("PRAGMA foreign_keys=ON")
        self._db.execute("PRAGMA busy_timeout=5000")
        with self.tx() as db:
            for statement in SCHEMA.split(";"):
                if statement.strip():
                    db.execute(statement)
        self.seeded_accounts = self._seed()

    def close(self):
        with self._lock:
            self._db.close()

    @contextlib.contextmanager
    def tx(self):
        """One transaction: everything in the block is written, or nothing."""
        with self._lock:
            self._db.execute("BEGIN IMMEDIATE")
            try:
                yield self._db
            except BaseException:
                self._db.execute("ROLLBACK")
                raise
            self._db.execute("COMMIT")

    @contextlib.contextmanager
    def read(self):
        with self._lock:
            yield self._db

    # --- first start -------------------------------------------------------

    def _seed(self):
        """Fills an empty data folder. Returns the seed accounts with their new
        passwords when it created them, else an empty list."""
        created = []
        with self.tx() as db:
            if self._kv(db, "seeded") is None:
                self._set_kv(db, "settings", dict(seed.DEFAULT_SETTINGS))
                self._set_kv(db, "active_profile_id", seed.ACTIVE_PROFILE_ID)
                for pos, agent in enumerate(seed.AGENTS):
                    db.execute(
                        "INSERT INTO agents VALUES (?,?,?,?,?,?,?,?,?,?)",
                        (
                            agent["id"],
                            pos,
                            agent["name"],
                            agent["description"],
                            int(agent["enabled"]),
                            agent.get("provider"),
                            agent.get("model"),
                            agent["url_path"],
                            agent.get("system_prompt"),
                            json.dumps(agent["actions"], ensure_ascii=False),
                        ),
                    )
                for pos, p in enumerate(seed.PROFILES):
                    password = secrets.token_urlsafe(12) if p["with_password"] else None
                    db.execute(
                        "INSERT INTO profiles VALUES (?,?,?,?,?,?,?,?,?)",
                        (
                            p["id"],
                            pos,
                            p["name"],
                            p["base_url"],
                            p["login"],
                            password,
                            int(p["verify_ssl"]),
                            p["timeout"],
                            int(p["legacy"]),
                        ),
                    )
                all_chats = [seed.HEAD_CHAT_ID] + [a["id"] for a in seed.AGENTS]
                enabled_chats = [seed.HEAD_CHAT_ID] + [a["id"] for a in seed.AGENTS if a["enabled"]]
                for pos, account in enumerate(seed.ACCOUNTS):
                    password = secrets.token_urlsafe(12)
                    chats = all_chats if account["role"] == "admin" else enabled_chats
                    db.execute(
                        "INSERT INTO users VALUES (?,?,?,?,?,?,?,?)",
                        (
                            account["id"],
                            pos,
                            account["name"],
                            json.dumps(chats),
                            account["username"],
                            passwords.hash_password(password),
                            account["role"],
                            int(account["can_post"]),
                        ),
                    )
                    created.append({**account, "password": password})
                self._set_kv(db, "seeded", True)
        return created

    # --- key-value ----------------------------------------------------------

    @staticmethod
    def _kv(db, key, default=None):
        row = db.execute("SELECT value FROM kv WHERE key=?", (key,)).fetchone()
        return default if row is None else json.loads(row["value"])

    @staticmethod
    def _set_kv(db, key, value):
        db.execute(
            "INSERT INTO kv VALUES (?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
            (key, json.dumps(value, ensure_ascii=False)),
        )

    def get_kv(self, key, default=None):
        with self.read() as db:
            return self._kv(db, key, default)

    def set_kv(self, key, value):
        with self.tx() as db:
            self._set_kv(db, key, value)

    # --- settings -----------------------------------------------------------

    def settings(self):
        """The stored settings, secrets included (never send this as is)."""
        return {**seed.DEFAULT_SETTINGS, **self.get_kv("settings", {})}

    def update_settings(self, patch):
        with self.tx() as db:
            current = self._kv(db, "settings", {})
            current.update(patch)
            self._set_kv(db, "settings", current)

    # --- agents -------------------------------------------------------------

    @staticmethod
    def _agent(row):
        agent = {
            "id": row["id"],
            "name": row["name"],
            "description": row["description"],
            "enabled": bool(row["enabled"]),
            "url_path": row["url_path"],
            "actions": json.loads(row["actions"]),
        }
        for key in ("provider", "model", "system_prompt"):
            if row[key] is not None:
                agent[key] = row[key]
        return agent

    def agents(self):
        with self.read() as db:
            return [self._agent(r) for r in db.execute("SELECT * FROM agents ORDER BY position")]

    def agent(self, agent_id):
        with self.read() as db:
            row = db.execute("SELECT * FROM agents WHERE id=?", (agent_id,)).fetchone()
        return None if row is None else self._agent(row)

    def update_agent(self, agent_id, patch):
        with self.tx() as db:
            if db.execute("SELECT 1 FROM agents WHERE id=?", (agent_id,)).fetchone() is None:
                raise not_found("Агент не найден")
            for key, value in patch.items():
                if key not in AGENT_FIELDS:
                    raise ValueError(key)
                db.execute(f"UPDATE agents SET {key}=? WHERE id=?", (value, agent_id))
            row = db.execute("SELECT * FROM agents WHERE id=?", (agent_id,)).fetchone()
        return self._agent(row)

    # --- 1С profiles --------------------------------------------------------

    @staticmethod
    def _profile(row, with_password=False):
        profile = {
            "id": row["id"],
            "name": row["name"],
            "base_url": row["base_url"],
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
            if db.execute("SELECT 1 FROM profiles WHERE id=?", (profile_id,)).fetchone() is None:
                raise not_found("База 1С не найдена")
            for key, value in fields.items():
                if key not in PROFILE_FIELDS:
                    raise ValueError(key)
                if key == "password":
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

    # --- users and sign-in --------------------------------------------------

    @staticmethod
    def _user(row):
        return {"id": row["id"], "name": row["name"], "chat_ids": json.loads(row["chat_ids"])}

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
                    raise HttpError(409, "Нельзя удалить последнего администратора, который может войти")
            db.execute("DELETE FROM users WHERE id=?", (user_id,))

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
                "SELECT users.* FROM sessions JOIN users ON users.id = sessions.user_id WHERE token_hash=?",
                (token_hash(token),),
            ).fetchone()
        return None if row is None else self._account(row)

    def delete_session(self, token):
        with self.tx() as db:
            db.execute("DELETE FROM sessions WHERE token_hash=?", (token_hash(token),))

    # --- history and pending confirmations ----------------------------------

    def add_messages(self, conversation_id, messages, pending=None, clear_pending=False, replace=False):
        """Stores the messages of one exchange together with the change of the
        conversation's pending confirmation."""
        with self.tx() as db:
            if replace:
                db.execute("DELETE FROM messages WHERE conversation_id=?", (conversation_id,))
            db.executemany(
                "INSERT INTO messages (conversation_id, role, text, created_at, executed_by, blocks,"
                " file_names, onec_posted) VALUES (?,?,?,?,?,?,?,?)",
                [
                    (
                        conversation_id,
                        m["role"],
                        m.get("text", ""),
                        m["created_at"],
                        m.get("executed_by"),
                        json.dumps(m["blocks"], ensure_ascii=False) if "blocks" in m else None,
                        json.dumps(m["file_names"], ensure_ascii=False) if "file_names" in m else None,
                        int(m.get("onec_posted", False)),
                    )
                    for m in messages
                ],
            )
            if pending is not None:
                db.execute(
                    "INSERT INTO pending VALUES (?,?,?) ON CONFLICT(conversation_id) DO UPDATE"
                    " SET payload=excluded.payload, created_at=excluded.created_at",
                    (conversation_id, json.dumps(pending, ensure_ascii=False), messages[-1]["created_at"]),
                )
            elif clear_pending:
                db.execute("DELETE FROM pending WHERE conversation_id=?", (conversation_id,))

    def history(self, conversation_ids):
        marks = ",".join("?" * len(conversation_ids))
        with self.read() as db:
            rows = db.execute(
                f"SELECT * FROM messages WHERE conversation_id IN ({marks}) ORDER BY id", conversation_ids
            ).fetchall()
        out = []
        for r in rows:
            message = {"role": r["role"], "text": r["text"], "created_at": r["created_at"]}
            if r["role"] == "user":
                message["file_names"] = json.loads(r["file_names"]) if r["file_names"] else []
            else:
                message["executed_by"] = r["executed_by"] or ""
                message["blocks"] = json.loads(r["blocks"]) if r["blocks"] else []
                message["onec_posted"] = bool(r["onec_posted"])
            out.append(message)
        return out

    def delete_history(self, conversation_id):
        with self.tx() as db:
            count = db.execute("DELETE FROM messages WHERE conversation_id=?", (conversation_id,)).rowcount
            db.execute("DELETE FROM pending WHERE conversation_id=?", (conversation_id,))
        return count

    def pending(self, conversation_id):
        with self.read() as db:
            row = db.execute("SELECT payload FROM pending WHERE conversation_id=?", (conversation_id,)).fetchone()
        return None if row is None else json.loads(row["payload"])

    def take_pending(self, conversation_id):
        """Removes and returns the pending confirmation, so two answers to one
        request cannot both act on it."""
        with self.tx() as db:
            row = db.execute("SELECT payload FROM pending WHERE conversation_id=?", (conversation_id,)).fetchone()
            if row is None:
                return None
            db.execute("DELETE FROM pending WHERE conversation_id=?", (conversation_id,))
        return json.loads(row["payload"])

    # --- uploads ------------------------------------------------------------

    def add_upload(self, file_id, filename, size, content_type, now):
        with self.tx() as db:
            db.execute("INSERT INTO uploads VALUES (?,?,?,?,?)", (file_id, filename, size, content_type, now))

    def uploads(self, file_ids):
        with self.read() as db:
            found = {}
            for file_id in file_ids:
                row = db.execute("SELECT * FROM uploads WHERE file_id=?", (file_id,)).fetchone()
                if row is not None:
                    found[file_id] = {"file_id": row["file_id"], "filename": row["filename"], "size": row["size"]}
        return found
