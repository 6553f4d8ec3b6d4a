"""Deterministic agents: the same message in the same chat gives the same reply.

Trigger words (matched at the start of a word, any case) choose the scenario; README.md
lists them. Nothing here talks to an AI provider or a real 1С base: the calls are
logged as the real service would log them.
"""

import re
from dataclasses import dataclass, field

from .journal import clip
from .seed import HEAD_NAME
from .urls import without_credentials

CURRENCY = "сом"

# Scenario, the agent that owns it (None: the head assistant) and its triggers, in
# the order they are tried.
SCENARIOS = [
    ("post", "bank", ("провед", "провест", "оформ", "post")),
    ("error", None, ("ошибк", "error")),
    ("tones", None, ("статус", "tones")),
    ("demo", None, ("все блоки", "демо", "demo")),
    ("payroll", "payroll", ("зарплат", "payroll")),
    ("payments", "bank", ("выписк", "платеж", "платёж", "payments")),
    ("sales", "sales", ("реализац", "продаж", "sales")),
    ("counterparty", "counterparties", ("контрагент", "инн", "counterpart")),
    ("report", "reports", ("отчёт", "отчет", "осв", "код", "report", "code")),
    ("markup", None, ("разметк", "markup")),
    ("edge", None, ("крайн", "edge")),
    ("awkward", None, ("неудобн", "awkward")),
    ("context", None, ("контекст", "context")),
]
SLOW = ("медленно", "slow")
SMALL = ("мелк", "small")
SLOW_SECONDS = 2.0

SUGGESTIONS = [
    "Покажи выписку за неделю",
    "Покажи реализации за декабрь",
    "Найди контрагента по ИНН",
    "Проведи платежи поставщикам",
    "Покажи все блоки",
]


@dataclass
class ChatContext:
    """What an agent sees of one chat message."""

    message: str
    chat_agent: dict | None  # the chat's own agent; None in the head assistant's chat
    agents: dict  # id → record
    files: list
    settings: dict
    profile: dict | None  # the active 1С profile
    user_name: str = ""
    can_post: bool = True
    history: list = field(default_factory=list)


@dataclass
class Reply:
    """An agent's answer: the wire fields, and what the service does with it besides."""

    reply: str
    blocks: list = field(default_factory=list)
    onec_posted: bool = False
    executed_by: str = ""
    delay: float = 0.0  # seconds to wait before answering
    pending: dict | None = None  # the documents it asks to confirm

    def wire(self):
        return {
            "reply": self.reply,
            "executed_by": self.executed_by,
            "blocks": self.blocks,
            "onec_posted": self.onec_posted,
        }

    def stored(self):
        return {
            "text": self.reply,
            "executed_by": self.executed_by,
            "blocks": self.blocks,
            "onec_posted": self.onec_posted,
        }


def _has(message, words):
    return any(re.search(r"(?<!\w)" + re.escape(w), message) for w in words)


def scenario_of(message):
    lowered = message.lower()
    for key, owner, words in SCENARIOS:
        if _has(lowered, words):
            return key, owner
    return None, None


def amount_text(value):
    """125400 → "125 400,00"; amounts reach the client as display text."""
    sign = "-" if value < 0 else ""
    whole, cents = divmod(round(abs(value) * 100), 100)
    return f"{sign}{whole:,}".replace(",", " ") + f",{cents:02d}"


def banner(tone, text):
    return {"type": "status_banner", "tone": tone, "text": text}


def suggestions(items):
    return {"type": "suggestions", "items": list(items)}


def _row(date, name, purpose, amount, status, tone=None):
    row = {
        "date": date,
        "name": name,
        "purpose": purpose,
        "amount": amount_text(amount),
        "status": status,
    }
    if tone:
        row["status_tone"] = tone
    return row


PAYMENTS = [
    (
        "01.12.2025",
        "ООО «Альфа-Трейд»",
        "Оплата по счёту № 118 от 28.11.2025",
        45000,
        "Проведён",
        "success",
    ),
    (
        "02.12.2025",
        "ИП Садыков А. Б.",
        "Возврат аванса по договору № 7",
        -12500,
        "Ошибка загрузки",
        "error",
    ),
    (
        "03.12.2025",
        "ОсОО «Бета Логистик»",
        "Оплата за транспортные услуги",
        67900,
        "Загружен",
        "info",
    ),
    ("05.12.2025", "ООО «Гамма»", "Поступление без договора", 8300, "Требует проверки", "warning"),
    ("07.12.2025", "Банк", "Комиссия банка за ведение счёта", -450, "Без статуса", None),
]

SALES = [
    ("02.12.2025", "ООО «Альфа-Трейд»", "Реализация № 0000-000412", 154000, "Оплачена", "success"),
    (
        "04.12.2025",
        "ОсОО «Бета Логистик»",
        "Реализация № 0000-000415",
        23750.5,
        "Частично",
        "warning",
    ),
    ("06.12.2025", "ООО «Гамма»", "Акт № 0000-000097", 9800, "Ожидает оплаты", "info"),
]

PREPARED = [
    ("08.12.2025", "ООО «Альфа-Трейд»", "Оплата по счёту № 131 от 05.12.2025", 62400),
    ("08.12.2025", "ОсОО «Бета Логистик»", "Оплата за транспортные услуги, ноябрь", 38000),
    ("08.12.2025", "ИП Садыков А. Б.", "Аренда офиса, декабрь", 25000),
]
PREPARED_SMALL = [("08.12.2025", "ООО «Гамма»", "Оплата канцелярских товаров", 8500)]

REPORT_TEXT = (
    "Оборотно-сальдовая ведомость по счёту 51 за декабрь:\n\n"
    "```text\n"
    "Счёт  Сальдо нач.  Дебет       Кредит     Сальдо кон.\n"
    "51    250 000,00   121 200,00  12 950,00  358 250,00\n"
    "```\n\n"
    "Запрос, которым получены цифры, — ниже."
)
REPORT_QUERY = (
    "ВЫБРАТЬ\n"
    "    Обороты.Счет КАК Счет,\n"
    "    Обороты.СуммаОборотДт КАК Дебет,\n"
    "    Обороты.СуммаОборотКт КАК Кредит\n"
    "ИЗ\n"
    "    РегистрБухгалтерии.Хозрасчетный.Обороты(&Начало, &Конец, , Счет = &Счет51) КАК Обороты"
)

MARKUP_TEXT = (
    "**Жирный?** Нет: разметка показывается как есть.\n"
    "- пункт списка\n"
    "# не заголовок\n"
    "<b>тег</b> и адрес https://example.com/docs"
)


def payments_table():
    total = sum(p[3] for p in PAYMENTS)
    return {
        "type": "operations_table",
        "rows": [_row(*p) for p in PAYMENTS],
        "total": {
            "label": "Итого",
            "count": len(PAYMENTS),
            "amount": amount_text(total),
            "currency": CURRENCY,
        },
    }


def sales_table():
    return {
        "type": "operations_table",
        "columns": ["Дата", "Покупатель", "Документ", "Сумма", "Оплата"],
        "rows": [_row(*s) for s in SALES],
    }


def entity_cards(base_url):
    # A link the user follows carries no credentials; the 1С web client asks for its own.
    web_base = (
        without_credentials(base_url).split("/hs/")[0]
        if base_url.startswith(("http://", "https://"))
        else "https://onec.local/buh"
    )
    return [
        {
            "type": "entity_card",
            "title": "Контрагент",
            "name": "ООО «Альфа-Трейд»",
            "subtitle": "ИНН 01234567890123 · Бишкек",
            "nav_ref": web_base + "/#e1cib/data/Справочник.Контрагенты?ref=9f2c41d07a8b11ee",
        },
        {
            "type": "entity_card",
            "title": "Договор",
            "name": "Договор поставки № 15 от 10.01.2025",
            "subtitle": "с ООО «Альфа-Трейд», в сомах",
            "nav_ref": "e1cib/data/Справочник.ДоговорыКонтрагентов?ref=80c1a7d2b31f11ee",
        },
        {
            "type": "entity_card",
            "title": "Не найден",
            "name": "ИНН 09876543210987",
            "subtitle": "Контрагента с таким ИНН в базе нет",
            "tone": "error",
        },
    ]


def edge_blocks():
    """Blocks at the edges of what the client must draw: an unknown type, an unknown
    tone, fewer columns than cells, a total without a count, a card without a title."""
    return [
        {"type": "chart", "points": [1, 2, 3]},
        banner("critical", "Тон вне четырёх известных"),
        {
            "type": "operations_table",
            "columns": ["Дата", "Контрагент", "Сумма"],
            "rows": [
                {
                    **_row("09.12.2025", "ООО «Гамма»", "Без назначения", 100, "Непонятно"),
                    "status_tone": "purple",
                }
            ],
            "total": {"amount": amount_text(100), "currency": CURRENCY},
        },
        {
            "type": "operations_table",
            "total": {"label": "Пусто", "count": 0, "amount": "0,00", "currency": CURRENCY},
        },
        {"type": "entity_card", "name": "Карточка без заголовка и ссылки", "nav_ref": ""},
        suggestions([]),
    ]


def awkward_table():
    """A table whose cells a spreadsheet file must carry unchanged: texts that look like
    formulas, a ';', quotes and a line break, a date that does not exist and cells that are
    no date or amount at all."""
    return {
        "type": "operations_table",
        "rows": [
            _row(
                "05.03.2024",
                '=HYPERLINK("http://example.com";"жми")',
                "Аванс; оплата\nпо счёту № 5",
                1234567.89,
                'Проведён "частично"',
                "success",
            ),
            _row("31.02.2024", "+7 700 000 00 00", "@SUM(A1)", -12500, "Ошибка", "error"),
            {"date": "—", "name": "-скидка", "purpose": "", "amount": "—", "status": ""},
        ],
        "total": {
            "label": "Итого",
            "count": 3,
            "amount": amount_text(1234567.89 - 12500),
            "currency": CURRENCY,
        },
    }


def all_tones():
    return [
        banner("success", "Успех: выписка загружена"),
        banner("error", "Ошибка: 1С не ответила"),
        banner("info", "Сведения: найдено 5 операций"),
        banner("warning", "Внимание: 1 поступление без договора"),
    ]


class Agents:
    def __init__(self, journal, slow_seconds=SLOW_SECONDS):
        self.journal = journal
        self.slow_seconds = slow_seconds
        self.head_log = journal.logger("head_agent")
        self.onec_log = journal.logger("onec_client")
        self.llm_log = journal.logger("llm")

    # --- one chat message ----------------------------------------------------

    def answer(self, ctx):
        """The reply to one message (a ChatContext), with the pending confirmation it
        opens (or None) and the delay to simulate."""
        message = ctx.message
        key, owner = scenario_of(message)
        if key is None and ctx.files:
            key = "files"
        chat_agent = ctx.chat_agent
        owner_agent = ctx.agents.get(owner) if owner else None

        if chat_agent is not None:
            speaker = chat_agent
            log = self.journal.logger("sub_agent." + chat_agent["id"])
        elif owner_agent is not None and owner_agent["enabled"]:
            speaker = owner_agent
            self.head_log.info(
                f"запрос направлен агенту «{owner_agent['name']}» ({owner_agent['id']})"
            )
            log = self.journal.logger("sub_agent." + owner_agent["id"])
        else:
            speaker = None
            self.head_log.info("запрос обработан головным ассистентом")
            log = self.head_log
        name = speaker["name"] if speaker else HEAD_NAME

        reply = self._scenario(key, ctx, name, owner_agent)
        reply.executed_by = name
        reply.delay = self.slow_seconds if _has(message.lower(), SLOW) else 0.0
        log.info(f"ответ подготовлен: сценарий {key or 'default'}, блоков {len(reply.blocks)}")
        self._log_llm(ctx, speaker, reply)
        return reply

    def _scenario(self, key, ctx, name, owner_agent):
        profile = ctx.profile
        needs_base = key in ("post", "payments", "sales", "counterparty", "report", "error")
        if needs_base and profile is None:
            self.onec_log.warning("нет активной базы 1С — запрос не выполнен")
            return Reply(
                reply="Не выбрана база 1С: выберите её в заголовке чата.",
                blocks=[banner("error", "Нет активной базы 1С")],
            )
        if key == "post":
            return self._prepare(ctx)
        if key == "error":
            self.onec_log.error(
                f"запрос к базе «{clip(profile['name'])}» не выполнен: превышено время ожидания"
            )
            return Reply(
                reply="Не удалось получить данные из 1С.",
                blocks=[
                    banner("error", f"1С не ответила за {profile['timeout']} с"),
                    banner("warning", "Повторите запрос позже или проверьте подключение к базе"),
                ],
            )
        if key == "tones":
            return Reply(reply="Все виды статусов:", blocks=all_tones())
        if key == "demo":
            return Reply(
                reply=(
                    'Все виды блоков ответа.\n\n```json\n{"пример": true}\n```\n\n'
                    "Конец демонстрации."
                ),
                blocks=[
                    *all_tones(),
                    payments_table(),
                    sales_table(),
                    *entity_cards(profile["base_url"] if profile else ""),
                    {"type": "code", "text": REPORT_QUERY},
                    suggestions(SUGGESTIONS),
                ],
            )
        if key == "payroll":
            agent_name = owner_agent["name"] if owner_agent else "Зарплата"
            if owner_agent is not None and owner_agent["enabled"]:
                return Reply(reply="Ведомости на выплату за декабрь ещё не сформированы.")
            return Reply(
                reply=f"Агент «{agent_name}» отключён администратором.",
                blocks=[banner("warning", f"Агент «{agent_name}» отключён")],
            )
        if key == "payments":
            self._onec_call(profile, "/bank/statements", {"records": len(PAYMENTS)})
            return Reply(
                reply=f"Выписка по расчётному счёту за 01.12–07.12: {len(PAYMENTS)} операций.",
                blocks=[
                    banner(
                        "info",
                        f"Найдено {len(PAYMENTS)} операций за период 01.12.2025 – 07.12.2025",
                    ),
                    payments_table(),
                    suggestions(["Проведи платежи поставщикам", "Найди контрагента по ИНН"]),
                ],
            )
        if key == "sales":
            self._onec_call(profile, "/sales/documents", {"records": len(SALES)})
            return Reply(
                reply="Реализации за декабрь: 3 документа, полностью оплачен 1.",
                blocks=[banner("success", "Реализации загружены из 1С"), sales_table()],
            )
        if key == "counterparty":
            self._onec_call(profile, "/catalogs/counterparties", {"records": 2})
            self.onec_log.data("GET /catalogs/counterparties?inn=09876543210987", "raw:", [])
            return Reply(
                reply="Нашёл контрагента и его договор; второй ИНН в базе не найден.",
                blocks=entity_cards(profile["base_url"]),
            )
        if key == "report":
            self._onec_call(profile, "/reports/trial-balance", {"records": 1})
            return Reply(reply=REPORT_TEXT, blocks=[{"type": "code", "text": REPORT_QUERY}])
        if key == "markup":
            return Reply(reply=MARKUP_TEXT)
        if key == "edge":
            return Reply(reply="", blocks=edge_blocks())
        if key == "awkward":
            return Reply(reply="Таблица с неудобными ячейками:", blocks=[awkward_table()])
        if key == "context":
            history = ctx.history
            text = f"В контексте {len(history)} сообщений."
            if history:
                first, last = history[0].get("content", ""), history[-1].get("content", "")
                text += f" Первое: «{first}». Последнее: «{last}»."
            return Reply(reply=text)
        if key == "files":
            return self._files(ctx.files)
        return Reply(
            reply=(
                f"Вы написали: «{ctx.message}». Я — {name}: показываю выписки, реализации, "
                "контрагентов и отчёты, готовлю документы к проведению."
            ),
            blocks=[suggestions(SUGGESTIONS)],
        )

    def _files(self, files):
        rows = []
        for f in files:
            ext = f["filename"].rsplit(".", 1)[-1].upper() if "." in f["filename"] else "Файл"
            rows.append(
                {
                    "date": "—",
                    "name": f["filename"],
                    "purpose": ext,
                    "amount": f"{f['size']} Б",
                    "status": "Получен",
                    "status_tone": "success",
                }
            )
        return Reply(
            reply=f"Получено файлов: {len(files)}.",
            blocks=[
                banner("success", "Файлы приняты"),
                {
                    "type": "operations_table",
                    "columns": ["Дата", "Файл", "Тип", "Размер", "Статус"],
                    "rows": rows,
                },
            ],
        )

    # --- posting ---------------------------------------------------------------

    def _prepare(self, ctx):
        settings, profile = ctx.settings, ctx.profile
        docs = PREPARED_SMALL if _has(ctx.message.lower(), SMALL) else PREPARED
        total = sum(d[3] for d in docs)
        count_word = _count_word(len(docs))
        document = {
            "profile": profile["name"],
            "docs": [list(d) for d in docs],
            "total": total,
            "comment": ctx.user_name if settings.get("user_in_comment") else "",
        }
        self._onec_call(profile, "/bank/payments/prepare", {"prepared": len(docs)})
        large = bool(settings.get("confirm_large")) and total > float(
            settings.get("confirm_threshold") or 0
        )
        if ctx.can_post and settings.get("auto_post") and not large:
            posted = self.post(document)
            posted.reply = "Автопроведение включено. " + posted.reply
            return posted
        table = {
            "type": "operations_table",
            "rows": [_row(d[0], d[1], d[2], d[3], "Подготовлен", "info") for d in docs],
            "total": {
                "label": "Итого",
                "count": len(docs),
                "amount": amount_text(total),
                "currency": CURRENCY,
            },
        }
        confirmation = {
            "type": "confirmation_request",
            "title": "Требуется подтверждение",
            "count_word": count_word,
            "count": len(docs),
            "amount": amount_text(total),
            "currency": CURRENCY,
            "text": f"Платёжные поручения исходящие · база «{profile['name']}»",
        }
        return Reply(
            reply=f"Подготовил {count_word} на сумму {amount_text(total)} {CURRENCY}."
            " Провести их в 1С?",
            blocks=[table, confirmation],
            pending=document,
        )

    def post(self, document):
        docs, total = document["docs"], document["total"]
        for d in docs:
            self.onec_log.info(
                f"проведён документ: {d[2]} ({amount_text(d[3])} {CURRENCY}),"
                f" база «{document['profile']}»"
            )
        self.onec_log.data(
            "POST /bank/payments/post", "response:", {"posted": len(docs), "errors": []}
        )
        first = docs[0]
        subtitle = f"{first[1]} · {amount_text(first[3])} {CURRENCY}"
        if document.get("comment"):
            subtitle = f"Комментарий: Kelva · {document['comment']}"
        return Reply(
            reply=f"Проведено в 1С: {_count_word(len(docs))}"
            f" на сумму {amount_text(total)} {CURRENCY}.",
            blocks=[
                banner("success", f"Документы проведены в базе «{document['profile']}»"),
                {
                    "type": "operations_table",
                    "rows": [_row(d[0], d[1], d[2], d[3], "Проведён", "success") for d in docs],
                    "total": {
                        "label": "Итого",
                        "count": len(docs),
                        "amount": amount_text(total),
                        "currency": CURRENCY,
                    },
                },
                {
                    "type": "entity_card",
                    "title": "Проведён",
                    "name": f"Платёжное поручение исходящее № 0000-000131 от {first[0]}",
                    "subtitle": subtitle,
                    "nav_ref": (
                        "e1cib/data/Документ.ПлатежноеПоручениеИсходящее?ref=b7e0c2a4d91c11ee"
                    ),
                },
            ],
            onec_posted=True,
        )

    def confirm(self, pending, accept):
        """The reply to a decision on the pending confirmation (None: nothing pending)."""
        if pending is None:
            self.head_log.warning("подтверждение без ожидающих документов")
            return Reply(
                reply="Нет документов, ожидающих подтверждения: попросите подготовить их заново.",
                blocks=[banner("info", "Нечего проводить")],
                onec_posted=False,
                executed_by=HEAD_NAME,
            )
        if accept:
            reply = self.post(pending["document"])
        else:
            self.onec_log.info(
                f"проведение отменено пользователем, база «{pending['document']['profile']}»"
            )
            reply = Reply(
                reply="Проведение отменено: документы в 1С не проведены.",
                blocks=[banner("warning", "Проведение отменено пользователем")],
                onec_posted=False,
            )
        reply.executed_by = pending["executed_by"]
        return reply

    # --- what the real service would log ----------------------------------------

    def _onec_call(self, profile, path, result):
        url = profile["base_url"].rstrip("/") + path
        self.onec_log.info(f"GET {path}: база «{clip(profile['name'])}», ответ 200")
        self.onec_log.data(
            f"GET {url} auth",
            "payload:",
            {"login": profile["login"], "password": profile.get("password", "")},
        )
        self.onec_log.data(f"GET {url}", "response:", result)

    def _log_llm(self, ctx, speaker, reply):
        settings = ctx.settings
        if speaker is None:
            provider = settings.get("head_agent_provider") or "inherit"
            model = settings.get("head_agent_model") or ""
        else:
            provider = speaker.get("provider") or "inherit"
            model = speaker.get("model") or ""
        if provider == "inherit":
            provider = settings.get("default_provider") or "gemini"
        model = model or settings.get(f"{provider}_model") or ""
        self.llm_log.info(
            f"{provider}/{model or 'модель по умолчанию'}:"
            " ответ получен (dev, без обращения к провайдеру)"
        )
        self.llm_log.data(
            "request",
            "payload:",
            {
                "provider": provider,
                "model": model,
                "api_key": settings.get(f"{provider}_api_key", ""),
                "messages": [*ctx.history, {"role": "user", "content": ctx.message}],
            },
        )
        self.llm_log.data(
            "reply", "response:", {"text": reply.reply, "blocks": [b["type"] for b in reply.blocks]}
        )


def _count_word(n):
    if n % 10 == 1 and n % 100 != 11:
        return f"{n} документ"
    if 2 <= n % 10 <= 4 and not 12 <= n % 100 <= 14:
        return f"{n} документа"
    return f"{n} документов"
