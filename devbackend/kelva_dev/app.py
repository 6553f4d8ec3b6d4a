"""Everything one running backend holds: options, storage, journal, token, agents."""

import json
import os
import secrets
from dataclasses import dataclass, field

from .agents import SLOW_SECONDS, Agents
from .journal import Journal
from .store import Store
from .throttle import SignInThrottle

DEFAULT_UPLOAD_LIMIT = 20 * 1024 * 1024


def parse_origins(text):
    return [o.strip() for o in (text or "").split(",") if o.strip()]


def read_config(data_dir):
    """data/config.json: optional switches of a data folder (see README)."""
    try:
        with open(os.path.join(data_dir, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
    except FileNotFoundError:
        return {}
    except (OSError, ValueError) as e:
        raise SystemExit(f"config.json в папке данных не читается: {e}")
    if not isinstance(config, dict):
        raise SystemExit("config.json в папке данных должен быть JSON-объектом")
    return config


def auth_required_from(env_value, config):
    if env_value is not None and env_value.strip() != "":
        return env_value.strip().lower() in ("1", "true", "yes", "on")
    return bool(config.get("auth_required", False))


def write_private(path, text):
    """Writes a file readable by its owner only, replacing it in one step."""
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


@dataclass
class Options:
    data_dir: str
    host: str = "127.0.0.1"
    port: int = 8000
    origins: list = field(default_factory=list)
    auth_required: bool = False
    upload_limit: int = DEFAULT_UPLOAD_LIMIT
    web_dist: str = ""
    slow_reply_seconds: float = SLOW_SECONDS


class App:
    def __init__(self, options):
        self.options = options
        data = options.data_dir
        os.makedirs(data, mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(data, "uploads"), mode=0o700, exist_ok=True)
        self.uploads_dir = os.path.join(data, "uploads")
        self.store = Store(os.path.join(data, "kelva.db"))
        self.journal = Journal(
            os.path.join(data, "kelva.log"), self.store.get_kv("log_level", "INFO")
        )
        self.log = self.journal.logger("server")
        self.agents = Agents(self.journal, options.slow_reply_seconds)
        self.origins = set(options.origins)
        self.auth_required = options.auth_required
        self.sign_in_throttle = SignInThrottle()
        self.api_token = secrets.token_urlsafe(32)
        write_private(os.path.join(data, ".api_token"), self.api_token)
        self.seed_accounts_file = os.path.join(data, "seed-accounts.json")
        if self.store.seeded_accounts:
            accounts = {
                a["username"]: {
                    "password": a["password"],
                    "role": a["role"],
                    "can_post": a["can_post"],
                }
                for a in self.store.seeded_accounts
            }
            write_private(
                self.seed_accounts_file, json.dumps(accounts, ensure_ascii=False, indent=2) + "\n"
            )

    def close(self):
        self.store.close()
