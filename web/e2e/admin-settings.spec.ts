// The settings screen and its 1С bases card against the development backend.
import type { Page } from "@playwright/test";
import { api, type Backend, expect, openWithToken, rail, test } from "./fixtures";

async function openSettings(page: Page, backend: Backend) {
  await openWithToken(page, backend);
  await rail(page).getByRole("button", { name: "Настройки" }).click();
  await expect(page.getByRole("heading", { name: "Настройки" })).toBeVisible();
}

const keyInput = (page: Page) => page.getByLabel(/^API-ключ/);

test("a provider key is sent trimmed, then shown only as set with its hint, never read back", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend();
  const KEY = "sk-live-secret-9876";
  const consoleText: string[] = [];
  page.on("console", (message) => consoleText.push(message.text()));
  await openSettings(page, backend);

  await page.getByLabel("Провайдер суб-агентов").selectOption({ label: "OpenAI" });
  await expect(page.getByText("ключ не задан")).toBeVisible();
  await keyInput(page).fill(`  ${KEY}  `);
  await page.getByLabel("Модель", { exact: true }).fill("gpt-4o-mini");
  const saved = page.waitForRequest(
    (r) => r.method() === "PUT" && r.url().endsWith("/api/settings"),
  );
  await page.getByRole("button", { name: "Сохранить" }).click();
  expect((await saved).postDataJSON()).toEqual({
    default_provider: "openai",
    head_agent_provider: "inherit",
    head_agent_model: "",
    openai_model: "gpt-4o-mini",
    openai_api_key: KEY,
  });

  await expect(page.getByText("…9876 — оставьте пустым, чтобы не менять")).toBeVisible();
  await expect(keyInput(page)).toHaveValue("");
  await expect(keyInput(page)).toHaveAttribute("type", "password");
  await expect(keyInput(page)).toHaveAttribute("placeholder", "•••• (не менять)");

  // A fresh page shows the same, and the key is nowhere in it.
  await page.reload();
  await rail(page).getByRole("button", { name: "Настройки" }).click();
  await expect(page.getByLabel("Провайдер суб-агентов")).toHaveValue("openai");
  await expect(page.getByLabel("Модель", { exact: true })).toHaveValue("gpt-4o-mini");
  await expect(page.getByText("…9876 — оставьте пустым, чтобы не менять")).toBeVisible();
  await expect(keyInput(page)).toHaveValue("");
  expect(await page.content()).not.toContain(KEY);
  expect(consoleText.join("\n")).not.toContain(KEY);

  // A save without a typed key keeps the stored one.
  await page.getByRole("button", { name: "Сохранить" }).click();
  await expect(page.getByText("…9876 — оставьте пустым, чтобы не менять")).toBeVisible();
  const stored = await api<Record<string, unknown>>(backend, "GET", "/settings");
  expect(stored.openai_api_key_set).toBe(true);
  expect(JSON.stringify(stored)).not.toContain(KEY);

  await page.getByRole("button", { name: "Проверить ИИ" }).click();
  await expect(page.getByRole("status")).toBeVisible();
});

test("posting options are stored one at a time and survive a reload", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend();
  const before = await api<Record<string, unknown>>(backend, "GET", "/settings");
  await openSettings(page, backend);
  const autoPost = page.getByRole("switch", { name: "Автопроведение документов" });
  await expect(autoPost).toHaveAttribute("aria-checked", "false");
  const saved = page.waitForResponse(
    (r) => r.request().method() === "PUT" && r.url().endsWith("/api/settings"),
  );
  await autoPost.click();
  expect((await saved).request().postDataJSON()).toEqual({ auto_post: true });
  await expect(autoPost).toHaveAttribute("aria-checked", "true");

  const threshold = page.getByLabel("Порог крупной суммы, сом");
  await threshold.fill("250000");
  await expect
    .poll(
      async () =>
        (await api<Record<string, unknown>>(backend, "GET", "/settings")).confirm_threshold,
    )
    .toBe(250000);

  await page.reload();
  await rail(page).getByRole("button", { name: "Настройки" }).click();
  await expect(page.getByRole("switch", { name: "Автопроведение документов" })).toHaveAttribute(
    "aria-checked",
    "true",
  );
  await expect(page.getByLabel("Порог крупной суммы, сом")).toHaveValue("250000");
  // The other options kept their stored values.
  await expect(page.getByRole("switch", { name: "Подтверждать крупные суммы" })).toHaveAttribute(
    "aria-checked",
    String(before.confirm_large === true),
  );
  const after = await api<Record<string, unknown>>(backend, "GET", "/settings");
  expect({
    ...after,
    auto_post: before.auto_post,
    confirm_threshold: before.confirm_threshold,
  }).toEqual(before);
});

test("a 1С profile is created, tested, activated for the chat header and refused deletion while active", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend();
  await openWithToken(page, backend);
  const chip = page.getByRole("button", { name: /База 1С/ });
  await expect(chip).toContainText("Бухгалтерия (демо)");
  await rail(page).getByRole("button", { name: "Настройки" }).click();
  // The card: the section around its heading.
  const bases = page.getByRole("heading", { name: "Базы 1С" }).locator("..");
  await expect(bases.getByRole("button", { name: /Бухгалтерия \(демо\).*активна/ })).toBeVisible();

  await bases.getByRole("button", { name: "Добавить базу" }).click();
  await expect(bases.getByRole("button", { name: "Активировать" })).toHaveCount(0);
  await page.getByLabel("Имя базы").fill("Склад");
  await page.getByLabel("URL базы (без хвоста)").fill("http://srv/sklad/hs/kelva");
  await page.getByLabel("Логин", { exact: true }).fill("kladovshik");
  await page.getByLabel(/^Пароль/).fill(" secret-pw ");
  await bases.getByRole("button", { name: "Сохранить" }).click();
  await expect(page.getByLabel("Имя базы")).toHaveCount(0);

  const row = bases.getByRole("button", { name: /Склад/ });
  await expect(row).toContainText("http://srv/sklad/hs/kelva");
  await expect(row).not.toContainText("активна");
  await row.click();
  await expect(page.getByLabel(/^Пароль/)).toHaveValue("");
  await expect(page.getByText("задан — пусто = не менять")).toBeVisible();

  await bases.getByRole("button", { name: "Проверить" }).click();
  await expect(bases.getByRole("status")).toBeVisible();

  await bases.getByRole("button", { name: "Активировать" }).click();
  await expect(bases.getByRole("status")).toHaveText("База активирована.");
  await expect(row).toContainText("активна");
  await expect(bases.getByRole("button", { name: /Бухгалтерия \(демо\)/ })).not.toContainText(
    "активна",
  );

  await bases.getByRole("button", { name: "Удалить" }).click();
  await expect(bases.getByRole("alert")).toHaveText(
    "Активную базу удалить нельзя — сначала активируйте другую.",
  );
  await expect(page.getByLabel("Имя базы")).toHaveValue("Склад");

  // The workspace's base list followed: the chat header names the new active base.
  await page.getByRole("button", { name: "Назад" }).click();
  await expect(chip).toContainText("Склад");

  const profiles = await api<{ active_profile_id: string; profiles: { name: string }[] }>(
    backend,
    "GET",
    "/onec-profiles",
  );
  expect(profiles.profiles.map((p) => p.name)).toContain("Склад");
});
