"""Command line: python3 run.py --backend-only [--port N] [--data DIR] [--seed-history ID:COUNT]."""

import argparse
import datetime
import json
import os
import signal
import sys
import threading

from . import endpoints
from .agents import SLOW_SECONDS, ChatContext
from .app import DEFAULT_UPLOAD_LIMIT, App, Options, auth_required_from, parse_origins, read_config
from .clock import iso
from .server import Server

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SEED_PROMPTS = [
    "Покажи выписку за неделю",
    "Покажи реализации за декабрь",
    "Найди контрагента по ИНН",
    "Покажи отчёт ОСВ по счёту 51",
    "Покажи статусы",
    "Проведи платежи поставщикам",
    "Покажи все блоки",
    "Привет! Что ты умеешь?",
]


def seed_spec(text):
    conversation_id, sep, count = text.rpartition(":")
    if not sep or not conversation_id or not count.isdigit() or int(count) < 1:
        raise argparse.ArgumentTypeError(
            "ожидается CONVERSATION_ID:COUNT, например main:__head__:5000"
        )
    return conversation_id, int(count)


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="run.py", description="Kelva development backend")
    parser.add_argument(
        "--backend-only", action="store_true", help="start the backend service (the only mode here)"
    )
    parser.add_argument(
        "--port", type=int, default=8000, help="TCP port on 127.0.0.1 (0 picks a free one)"
    )
    parser.add_argument(
        "--data",
        default=os.path.join(HERE, "data"),
        help="data folder (default: data/ beside run.py)",
    )
    parser.add_argument(
        "--seed-history",
        type=seed_spec,
        action="append",
        default=[],
        metavar="ID:COUNT",
        help="replace a conversation's history with COUNT messages of every block type",
    )
    parser.add_argument(
        "--routes", action="store_true", help="print the API's routes as JSON and exit"
    )
    return parser.parse_args(argv)


def seed_history(app, conversation_id, count):
    """Fills a conversation with `count` messages of mixed blocks, a few minutes apart,
    ending now, replacing what it held."""
    replies = {}
    for prompt in SEED_PROMPTS:
        reply = app.agents.answer(
            ChatContext(
                message=prompt,
                chat_agent=None,
                agents={a["id"]: a for a in app.store.agents()},
                files=[],
                settings=app.store.settings(),
                profile=app.store.active_profile()
                or {"name": "—", "base_url": "", "login": "", "timeout": 120},
            )
        )
        if reply.pending:
            posted = app.agents.post(reply.pending)
            posted.executed_by = reply.executed_by
            replies[prompt] = [reply, posted]
        else:
            replies[prompt] = [reply]
    start = datetime.datetime.now(datetime.timezone.utc).replace(
        microsecond=0
    ) - datetime.timedelta(minutes=7 * count)
    messages, turn = [], 0
    while len(messages) < count:
        prompt = SEED_PROMPTS[turn % len(SEED_PROMPTS)]
        files = [{"filename": "Выписка за декабрь.csv", "size": 2048}] if turn % 5 == 0 else []
        messages.append({"role": "user", "text": prompt, "file_names": files})
        for reply in replies[prompt]:
            messages.append({"role": "assistant", **reply.stored()})
        turn += 1
    messages = messages[:count]
    for i, message in enumerate(messages):
        moment = start + datetime.timedelta(minutes=7 * i)
        message["created_at"] = iso(moment)
    app.store.add_messages(conversation_id, messages, replace=True)


def upload_limit_from(config):
    limit = config.get("upload_limit_bytes", DEFAULT_UPLOAD_LIMIT)
    if not isinstance(limit, int) or isinstance(limit, bool) or limit < 1:
        raise SystemExit("config.json: upload_limit_bytes должен быть положительным целым числом")
    return limit


def slow_seconds_from(env_value):
    """KELVA_SLOW_REPLY_SECONDS: how long a "slow" reply waits (tests shorten it)."""
    if env_value is None or env_value.strip() == "":
        return SLOW_SECONDS
    try:
        seconds = float(env_value)
    except ValueError:
        seconds = -1.0
    if not 0 <= seconds <= 600:
        raise SystemExit("KELVA_SLOW_REPLY_SECONDS должен быть числом секунд от 0 до 600")
    return seconds


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.routes:
        print(json.dumps(endpoints.listing(), indent=2))
        return 0
    # The data folder holds the token, the database with keys and passwords, and uploads.
    os.umask(0o077)
    # The port first: a second start must not replace the token or seed the database of the
    # backend that already serves it.
    try:
        server = Server("127.0.0.1", args.port)
    except OSError as e:
        print(f"Kelva: не удалось занять 127.0.0.1:{args.port}: {e}", file=sys.stderr)
        return 1
    try:
        app = open_app(args, server.port)
    except BaseException:
        server.server_close()
        raise
    server.attach(app)
    try:
        serve(server, app)
    finally:
        server.server_close()
        app.log.info("остановлен")
        app.close()
    return 0


def open_app(args, port):
    """The data folder, its switches and the environment's, and the app on them."""
    data_dir = os.path.abspath(args.data)
    os.makedirs(data_dir, mode=0o700, exist_ok=True)
    config = read_config(data_dir)
    options = Options(
        data_dir=data_dir,
        port=port,
        origins=parse_origins(os.environ.get("KELVA_DEV_ORIGINS")),
        auth_required=auth_required_from(os.environ.get("KELVA_AUTH_REQUIRED"), config),
        upload_limit=upload_limit_from(config),
        web_dist=os.path.join(os.path.dirname(HERE), "web", "dist"),
        slow_reply_seconds=slow_seconds_from(os.environ.get("KELVA_SLOW_REPLY_SECONDS")),
    )
    app = App(options)
    if app.store.seeded_accounts:
        print(
            "Kelva: созданы учётные записи"
            " (пароли показаны один раз и сохранены в seed-accounts.json):"
        )
        for account in app.store.seeded_accounts:
            print(f"  {account['username']} ({account['role']}): {account['password']}")
    for conversation_id, count in args.seed_history:
        seed_history(app, conversation_id, count)
        print(f"Kelva: история {conversation_id} заполнена: {count} сообщений")
    return app


def serve(server, app):
    def stop(signum, frame):
        # shutdown() waits for serve_forever, which runs on this very thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    mode = "вход по логину" if app.auth_required else "открытый (API-токен)"
    data_dir = app.options.data_dir
    app.log.info(f"запущен на http://127.0.0.1:{server.port}/ · режим: {mode} · данные: {data_dir}")
    print(
        f"Kelva: development backend on http://127.0.0.1:{server.port}/ ({mode}; data: {data_dir})",
        flush=True,
    )
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    sys.exit(main())
