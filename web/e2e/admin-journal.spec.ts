// The journal screen against the development backend's real log.
import type { Page } from "@playwright/test";
import { api, type Backend, expect, openWithToken, rail, test } from "./fixtures";

// What the list shows: the source filter hides the other rows.
const rows = (page: Page) => page.getByTestId("log-row").filter({ visible: true });
const badges = (page: Page) =>
  page.getByTestId("log-list").locator("[data-source]").filter({ visible: true });

function chat(backend: Backend, message: string, agentId = "") {
  return api(backend, "POST", "/chat", {
    message,
    agent_id: agentId,
    conversation_id: `main:${agentId || "__head__"}`,
    history: [],
    file_ids: [],
  });
}

async function openJournal(page: Page, backend: Backend) {
  await openWithToken(page, backend);
  await rail(page).getByRole("button", { name: "Журнал" }).click();
  await expect(page.getByRole("heading", { name: "Журнал" })).toBeVisible();
}

test("filters by source and level, lays out payloads in DEBUG, copies what is shown, clears", async ({
  page,
  context,
  startBackend,
}) => {
  const backend = await startBackend();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: backend.url });
  await chat(backend, "Проведи платежи поставщикам");
  await chat(backend, "покажи ошибку");
  await openJournal(page, backend);

  const footer = page.getByText(/^data\/kelva\.log · \d+\.\d КБ · строк: \d+$/);
  await expect(footer).toBeVisible();
  const all = Number((await footer.textContent())?.split("строк: ")[1]);
  expect(all).toBeGreaterThan(0);
  await expect(rows(page)).toHaveCount(all);
  // The newest line is scrolled into view.
  await expect(rows(page).last()).toBeInViewport();

  await page.getByLabel("Источник").selectOption({ label: "1С" });
  await expect(badges(page).first()).toBeVisible();
  expect(new Set(await badges(page).evaluateAll((b) => b.map((e) => e.dataset.source)))).toEqual(
    new Set(["1c"]),
  );
  await page.getByLabel("Источник").selectOption({ label: "ИИ" });
  const ai = await badges(page).evaluateAll((b) => b.map((e) => e.textContent));
  expect(ai.length).toBeGreaterThan(0);
  expect(new Set(ai)).toEqual(new Set(["ИИ"]));
  await page.getByLabel("Источник").selectOption({ label: "Все" });
  await expect(rows(page)).toHaveCount(all);

  await page.getByLabel("Уровень").selectOption("ERROR");
  await expect(rows(page).first()).toContainText("[ERROR]");
  for (const text of await rows(page).locator("pre").allTextContents()) {
    // An ERROR line, or the traceback lines that follow it.
    expect(text.includes("[ERROR]") || !/\[[A-Z]+\]/.test(text)).toBe(true);
  }
  const danger = await page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue("--danger"),
  );
  const errorColour = await rows(page)
    .first()
    .locator("pre")
    .evaluate((e) => getComputedStyle(e).color);
  expect(errorColour).toBe(
    await page.evaluate((c) => {
      const probe = document.createElement("span");
      probe.style.color = c;
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    }, danger.trim()),
  );
  await page.getByLabel("Уровень").selectOption({ label: "Все" });

  // DEBUG on: request data comes with laid-out JSON.
  const debug = page.getByRole("switch", { name: "DEBUG-режим" });
  await expect(debug).toHaveAttribute("aria-checked", "false");
  await debug.click();
  await expect(debug).toHaveAttribute("aria-checked", "true");
  await chat(backend, "Покажи выписку", "bank");
  await page.getByRole("button", { name: "Обновить" }).click();
  const payloadRow = rows(page).filter({ hasText: "kelva.http: POST /api/chat payload:" }).last();
  await expect(payloadRow.locator("pre")).toHaveText(
    /payload:\n {2}\{\n {4}"message": "Покажи выписку",/,
  );

  // Copy: exactly the visible lines, as the backend wrote them.
  await page.getByLabel("Источник").selectOption({ label: "ИИ" });
  await page.getByRole("button", { name: "Копировать" }).click();
  await expect(page.getByRole("status")).toHaveText(/^Скопировано \(\d+ строк\)$/);
  const shown = Number((await page.getByRole("status").textContent())?.match(/\d+/)?.[0]);
  await expect(rows(page)).toHaveCount(shown);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const { lines } = await api<{ lines: string[] }>(backend, "GET", "/logs?lines=500");
  const aiLines = lines.filter((l) =>
    /^\S+ \S+ \[[A-Z]+\]\s+[\w.]*(llm|head_agent|sub_agent)[\w.]*:/.test(l),
  );
  expect(copied).toBe(aiLines.join("\n"));
  expect(copied.split("\n")).toHaveLength(shown);

  await page.getByRole("button", { name: "Очистить" }).click();
  await page
    .getByRole("dialog", { name: "Очистить журнал?" })
    .getByRole("button", { name: "Очистить" })
    .click();
  await expect(page.getByRole("status")).toHaveText("Журнал очищен");
  await page.getByLabel("Источник").selectOption({ label: "Все" });
  await expect(rows(page)).toHaveCount(0);
  await expect(page.getByText("data/kelva.log · 0.0 КБ · строк: 0")).toBeVisible();
});

test("log lines are shown as text, never interpreted", async ({ page, startBackend }) => {
  const backend = await startBackend();
  await api(backend, "PUT", "/logs/level", { level: "DEBUG" });
  await chat(backend, '<img src=x onerror="window.__hacked=1"> <b>жирный</b> разметка');
  await chat(backend, "<script>window.__hacked=2</script>");
  await openJournal(page, backend);
  await expect(rows(page).filter({ hasText: "<b>жирный</b>" }).first()).toBeVisible();
  await expect(page.getByTestId("log-list").locator("img, b, script")).toHaveCount(0);
  expect(await page.evaluate(() => (window as { __hacked?: number }).__hacked)).toBeUndefined();
});
