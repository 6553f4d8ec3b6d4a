// Hostile replies, file names and answers, one row per kind of fault. Whatever comes back, the
// window is never blank, nothing in the data runs as script, and the composer stays usable.
// Answers the development backend would never give are put in place with Playwright routing.
import type { Page, Route } from "@playwright/test";
import { backendForFile, expect, openWithToken, rail, test } from "./fixtures";

const backend = backendForFile();

// Markup that runs script if it is ever inserted as HTML.
const RUN = "window.__hostile = (window.__hostile || 0) + 1";
const MARKUP = `<img src=x onerror="${RUN}"><script>${RUN}</script><b>жирный</b>`;
const MB = 1 << 20;

const composer = (page: Page) => page.getByPlaceholder("Напишите сообщение…");
const items = (page: Page) => page.getByTestId("message");
const json = (body: unknown) => (route: Route) => route.fulfill({ json: body });

/** The pane is rebuilt once the active 1С base arrives; what is sent before that is gone. */
async function paneReady(page: Page) {
  await expect(page.getByRole("button", { name: /^База 1С/ })).toContainText("Бухгалтерия");
}

async function sendMessage(page: Page, text = "проверка") {
  await paneReady(page);
  await composer(page).fill(text);
  await composer(page).press("Enter");
}

async function attach(page: Page, name: string) {
  await paneReady(page);
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Прикрепить файл" }).click();
  await (await chooser).setFiles({ name, mimeType: "text/plain", buffer: Buffer.from("1;2\n") });
}

async function composerUsable(page: Page) {
  await expect(composer(page)).toBeEnabled();
  await composer(page).fill("дальше");
  await expect(composer(page)).toHaveValue("дальше");
}

interface Row {
  name: string;
  /** Answers put in place of the backend's, by URL pattern. */
  routes?: [string | ((url: URL) => boolean), (route: Route) => unknown][];
  /** What the user does once the chats are open. */
  act?: (page: Page) => Promise<void>;
  /** What must hold besides the common checks. */
  holds: (page: Page) => Promise<void>;
  slow?: boolean;
}

const rows: Row[] = [
  {
    name: "markup in a reply's text, blocks and suggestions is shown as text",
    routes: [
      [
        "**/api/chat",
        json({
          reply: MARKUP,
          blocks: [
            { type: "status_banner", tone: "info", text: MARKUP },
            { type: "code", text: MARKUP },
            { type: "suggestions", items: [MARKUP, { text: "не текст" }, null] },
          ],
        }),
      ],
    ],
    act: (page) => sendMessage(page),
    holds: async (page) => {
      await expect(items(page).last()).toContainText("<script>");
      await expect(
        page.locator("[data-testid=messages] img, [data-testid=messages] b"),
      ).toHaveCount(0);
      // Only the text suggestion gets a chip.
      await expect(page.getByRole("button", { name: /onerror/ })).toHaveCount(1);
    },
  },
  {
    name: "a megabyte after an unclosed code fence is drawn",
    routes: [["**/api/chat", json({ reply: `\`\`\`js\n${"x = 1; ".repeat(MB / 7)}` })]],
    act: (page) => sendMessage(page),
    // Laying out a megabyte of text takes the browser a while on a loaded machine.
    slow: true,
    holds: async (page) => {
      await expect(items(page).last()).toContainText("```js", { timeout: 45_000 });
    },
  },
  {
    name: "a reply that is no record, or has blocks of the wrong type, draws what it can",
    routes: [["**/api/chat", json({ reply: 42, blocks: "нет", executed_by: { a: 1 } })]],
    act: (page) => sendMessage(page),
    holds: async (page) => {
      await expect(items(page)).toHaveCount(2);
    },
  },
  {
    name: "a history with nulls and non-records among its messages draws the rest",
    routes: [["**/api/history/**", json({ messages: [null, 7, { role: "user", text: "есть" }] })]],
    holds: async (page) => {
      await expect(items(page)).toHaveCount(1);
    },
  },
  {
    name: "an upload answer without a file id stages nothing",
    routes: [["**/api/upload", json({ filename: "a.xlsx" })]],
    act: (page) => attach(page, "a.xlsx"),
    holds: async (page) => {
      await expect(page.getByRole("alert")).toHaveText(
        "Файл не прикреплён: сервис не вернул его номер.",
      );
      await expect(page.getByRole("button", { name: "Убрать файл" })).toHaveCount(0);
    },
  },
  {
    name: "a file name of markup, path parts and a direction override is staged as text",
    act: (page) => attach(page, `../..\\${MARKUP}\u202Egpj.xlsx`),
    holds: async (page) => {
      await expect(page.getByRole("button", { name: "Убрать файл" })).toHaveCount(1);
    },
  },
  {
    name: "an agent whose name is no text leaves the rail and a way back",
    routes: [
      ["**/api/agents", json([{ id: "x", name: { a: 1 }, description: "", enabled: true }])],
    ],
    holds: async (page) => {
      await expect(page.getByText("Не удалось показать этот раздел.")).toBeVisible();
      await rail(page).getByRole("button", { name: "Журнал" }).click();
      await expect(page.getByRole("heading", { name: "Журнал" })).toBeVisible();
    },
  },
  {
    name: "a journal line with a payload nested 100,000 deep is shown raw",
    routes: [
      [
        (url) => url.pathname.endsWith("/api/logs"),
        json({
          lines: [
            `2024-01-01 [DEBUG] kelva.llm: payload: ${"[".repeat(100_000)}${"]".repeat(100_000)}`,
          ],
          log_level: "DEBUG",
          file_size: 100_000,
        }),
      ],
    ],
    act: async (page) => {
      await rail(page).getByRole("button", { name: "Журнал" }).click();
    },
    holds: async (page) => {
      await expect(page.getByTestId("log-row")).toHaveCount(1);
      await expect(page.getByRole("button", { name: "Очистить" })).toBeVisible();
      await rail(page).getByRole("button", { name: "Чаты" }).click();
    },
  },
];

for (const row of rows) {
  test(row.name, async ({ page }) => {
    test.slow(row.slow === true);
    for (const [pattern, handler] of row.routes ?? []) {
      await page.route(pattern, handler);
    }
    await openWithToken(page, backend());
    await row.act?.(page);
    await row.holds(page);
    // Common to every row: never a blank window, nothing run, the composer usable.
    await expect(rail(page)).toBeVisible();
    // biome-ignore lint/performance/useDomNodeTextContent: the text drawn is what counts, not the markup's
    expect(await page.evaluate(() => document.body.innerText.trim().length)).toBeGreaterThan(0);
    expect(await page.evaluate(() => (window as { __hostile?: number }).__hostile)).toBeUndefined();
    if (await composer(page).isVisible()) await composerUsable(page);
  });
}

test("a sign-in answer without a user opens nothing", async ({ page }) => {
  await page.route("**/api/health", json({ status: "ok", auth_required: true }));
  await page.route("**/api/auth/login", json({ token: "t" }));
  await page.goto(`${backend().url}/`);
  await page.getByLabel("Логин").fill("admin");
  await page.getByLabel("Пароль").fill("x");
  await page.getByRole("button", { name: "Войти" }).click();
  await expect(page.getByRole("alert")).toBeVisible();
  await expect(rail(page)).toHaveCount(0);
});
