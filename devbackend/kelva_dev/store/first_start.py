"""What an empty data folder is filled with at first start."""

import json
import secrets

from .. import passwords, seed


def fill_empty(store):
    """Fills an empty data folder. Returns the seed accounts with their new
    passwords when it created them, else an empty list."""
    created = []
    with store.tx() as db:
        if store._kv(db, "seeded") is None:
            store._set_kv(db, "settings", dict(seed.DEFAULT_SETTINGS))
            store._set_kv(db, "active_profile_id", seed.ACTIVE_PROFILE_ID)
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
            store._set_kv(db, "seeded", True)
    return created
