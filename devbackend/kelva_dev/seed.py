"""What a fresh data folder starts with: settings, agents, 1С profiles."""

PROVIDERS = ("gemini", "openai", "anthropic", "openrouter")

DEFAULT_HEAD_PROMPT = (
    "Ты — Kelva AI, головной ассистент бухгалтера, работающего в 1С. "
    "Определи, какой агент лучше всего ответит на запрос (Банк, Продажи, Контрагенты, Отчёты), "
    "и передай запрос ему. Ничего не проводи в 1С без подтверждения пользователя."
)

DEFAULT_SETTINGS = {
    "default_provider": "gemini",
    "head_agent_provider": "inherit",
    "head_agent_model": "",
    "gemini_model": "",
    "openai_model": "",
    "anthropic_model": "",
    "openrouter_model": "",
    "auto_post": False,
    "confirm_large": True,
    "confirm_threshold": 100000,
    "user_in_comment": False,
    "head_system_prompt": DEFAULT_HEAD_PROMPT,
}

# Agents in roster order. Some leave provider, model or prompt out on purpose:
# the client must cope with records where they are missing.
AGENTS = [
    {
        "id": "bank",
        "name": "Банк",
        "description": "Выписки, платежи и поступления на расчётный счёт",
        "enabled": True,
        "url_path": "/agents/bank",
        "system_prompt": (
            "Ты — агент по банковским операциям. Готовь платёжные документы, но не проводи их сам."
        ),
        "actions": [
            {"name": "list_statements", "kind": "query", "url_path": "/bank/statements"},
            {"name": "prepare_payments", "kind": "prepare", "url_path": "/bank/payments/prepare"},
            {"name": "post_payments", "kind": "post", "url_path": "/bank/payments/post"},
        ],
    },
    {
        "id": "sales",
        "name": "Продажи",
        "description": "Реализации, счета покупателям и их оплата",
        "enabled": True,
        "provider": "openai",
        "model": "",
        "url_path": "/agents/sales",
        "system_prompt": "Ты — агент по продажам: реализации товаров и услуг, счета покупателям.",
        "actions": [
            {"name": "list_sales", "kind": "query", "url_path": "/sales/documents"},
            {"name": "list_invoices", "kind": "query", "url_path": "/sales/invoices"},
        ],
    },
    {
        "id": "counterparties",
        "name": "Контрагенты",
        "description": "Поиск контрагентов, договоров и реквизитов",
        "enabled": True,
        "provider": "anthropic",
        "model": "dev-model-large",
        "url_path": "/agents/counterparties",
        "actions": [
            {"name": "find_counterparty", "kind": "query", "url_path": "/catalogs/counterparties"},
        ],
    },
    {
        "id": "reports",
        "name": "Отчёты",
        "description": "Оборотно-сальдовые ведомости и запросы к данным",
        "enabled": True,
        "url_path": "/agents/reports",
        "system_prompt": "Ты — агент по отчётам. Показывай запросы, по которым получены цифры.",
        "actions": [
            {"name": "trial_balance", "kind": "report", "url_path": "/reports/trial-balance"},
            {"name": "run_query", "kind": "query", "url_path": "/query"},
        ],
    },
    {
        "id": "payroll",
        "name": "Зарплата",
        "description": "Начисления и ведомости на выплату",
        "enabled": False,
        "url_path": "/agents/payroll",
        "system_prompt": "Ты — агент по зарплате.",
        "actions": [
            {"name": "payroll_sheet", "kind": "query", "url_path": "/payroll/sheets"},
        ],
    },
]

HEAD_CHAT_ID = "__head__"
HEAD_NAME = "Kelva AI"

# 1С profiles. The passwords of these demo bases are generated at first start.
PROFILES = [
    {
        "id": "main",
        "name": "Бухгалтерия (демо)",
        "base_url": "http://onec.local/buh/hs/kelva",
        "login": "kelva",
        "with_password": True,
        "verify_ssl": True,
        "timeout": 120,
        "legacy": False,
    },
    {
        "id": "legacy",
        "name": "Старая база",
        "base_url": "http://onec.local/old/hs/kelva",
        "login": "kelva",
        "with_password": False,
        "verify_ssl": False,
        "timeout": 60,
        "legacy": True,
    },
]
ACTIVE_PROFILE_ID = "main"

# Seed accounts; their passwords are generated at first start and written once
# to the data folder.
ACCOUNTS = [
    {
        "id": "admin",
        "username": "admin",
        "name": "Администратор",
        "role": "admin",
        "can_post": True,
    },
    {"id": "user", "username": "user", "name": "Бухгалтер", "role": "user", "can_post": False},
]
