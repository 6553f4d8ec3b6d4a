"""A conversation's messages and its pending confirmation."""

import json


class HistoryStore:
    def add_messages(
        self, conversation_id, messages, pending=None, clear_pending=False, replace=False
    ):
        """Stores the messages of one exchange together with the change of the
        conversation's pending confirmation."""
        with self.tx() as db:
            if replace:
                db.execute("DELETE FROM messages WHERE conversation_id=?", (conversation_id,))
            db.executemany(
                "INSERT INTO messages (conversation_id, role, text, created_at, executed_by,"
                " blocks, file_names, onec_posted) VALUES (?,?,?,?,?,?,?,?)",
                [
                    (
                        conversation_id,
                        m["role"],
                        m.get("text", ""),
                        m["created_at"],
                        m.get("executed_by"),
                        json.dumps(m["blocks"], ensure_ascii=False) if "blocks" in m else None,
                        json.dumps(m["file_names"], ensure_ascii=False)
                        if "file_names" in m
                        else None,
                        int(m.get("onec_posted", False)),
                    )
                    for m in messages
                ],
            )
            if pending is not None:
                db.execute(
                    "INSERT INTO pending VALUES (?,?,?) ON CONFLICT(conversation_id) DO UPDATE"
                    " SET payload=excluded.payload, created_at=excluded.created_at",
                    (
                        conversation_id,
                        json.dumps(pending, ensure_ascii=False),
                        messages[-1]["created_at"],
                    ),
                )
            elif clear_pending:
                db.execute("DELETE FROM pending WHERE conversation_id=?", (conversation_id,))

    def history(self, conversation_ids):
        marks = ",".join("?" * len(conversation_ids))
        with self.read() as db:
            rows = db.execute(
                f"SELECT * FROM messages WHERE conversation_id IN ({marks}) ORDER BY id",
                conversation_ids,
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
            count = db.execute(
                "DELETE FROM messages WHERE conversation_id=?", (conversation_id,)
            ).rowcount
            db.execute("DELETE FROM pending WHERE conversation_id=?", (conversation_id,))
        return count

    def pending(self, conversation_id):
        with self.read() as db:
            row = db.execute(
                "SELECT payload FROM pending WHERE conversation_id=?", (conversation_id,)
            ).fetchone()
        return None if row is None else json.loads(row["payload"])

    def take_pending(self, conversation_id):
        """Removes and returns the pending confirmation, so two answers to one
        request cannot both act on it."""
        with self.tx() as db:
            row = db.execute(
                "SELECT payload FROM pending WHERE conversation_id=?", (conversation_id,)
            ).fetchone()
            if row is None:
                return None
            db.execute("DELETE FROM pending WHERE conversation_id=?", (conversation_id,))
        return json.loads(row["payload"])
