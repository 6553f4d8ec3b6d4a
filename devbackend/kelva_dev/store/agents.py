"""The agents' records."""

import json

from ..errors import not_found

# Column names that updates may touch; nothing else ever reaches the SQL text.
AGENT_FIELDS = ("name", "description", "provider", "model", "system_prompt", "url_path")


class AgentsStore:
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
