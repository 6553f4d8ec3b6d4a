// Every screen in both themes: no serious or critical accessibility violation (axe), and, when
// KELVA_SCREENSHOTS names a folder (`make screenshots`), a picture of each screen saved there.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { violations } from "./axe";
import { exchange, openChats } from "./conversation";
import { backendForFile, chatList, expect, rail, test } from "./fixtures";

const THEMES = ["light", "dark"] as const;
const SHOTS = process.env.KELVA_SCREENSHOTS;

const openBackend = backendForFile();

/** The workspace's own theme button where there is one (a dialog may cover it), else the page. */
async function setTheme(page: Page, theme: string) {
  const now = await page.evaluate(() => document.documentElement.dataset.theme ?? "light");
  if (now === theme) return;
  const toggle = rail(page).getByRole("button", { name: "Сменить тему" });
  if (await toggle.count()) await toggle.dispatchEvent("click");
  else await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
  await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
}

/** Checks the screen as it stands in each theme, and saves its picture when asked to. */
async function checkScreen(page: Page, name: string) {
  // Colour transitions would have axe measure colours half-way. The page's policy allows no
  // inline style element, so the rule goes in as a constructed sheet.
  await page.evaluate(() => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync("*,*::before,*::after{transition:none!important}");
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  });
  for (const theme of THEMES) {
    await setTheme(page, theme);
    expect.soft(await violations(page), `${name}, ${theme} theme`).toEqual([]);
    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, `${name}-${theme}.png`) });
    }
  }
}

test.use({ viewport: { width: 1180, height: 760 } });
// Each screen is checked twice and a loaded machine runs axe slowly.
test.setTimeout(120_000);

test("chat with every block type, and the base menu", async ({ page }) => {
  await openChats(page, openBackend());
  await exchange(page, "Покажи все блоки");
  await checkScreen(page, "chat");
  await page.getByRole("button", { name: /^База 1С/ }).click();
  await expect(page.getByRole("menu")).toBeVisible();
  await checkScreen(page, "base-menu");
});

test("posting confirmation", async ({ page }) => {
  await openChats(page, openBackend());
  await chatList(page).getByRole("button", { name: /Банк/ }).click();
  await exchange(page, "Проведи платежи поставщикам");
  await expect(page.getByRole("button", { name: "Провести" })).toBeVisible();
  await checkScreen(page, "confirmation");
});

test("agent settings dialog and the clear-history dialog", async ({ page }) => {
  await openChats(page, openBackend());
  await chatList(page)
    .getByRole("button", { name: /Контрагенты/ })
    .click();
  await page.getByRole("button", { name: "Настройки чата" }).click();
  await expect(page.getByRole("dialog")).toBeVisible();
  await checkScreen(page, "agent-dialog");
  await page.getByRole("button", { name: "Закрыть" }).first().click();
  await page.getByRole("button", { name: "Очистить чат" }).click();
  await expect(page.getByRole("dialog")).toBeVisible();
  await checkScreen(page, "clear-dialog");
});

test("settings and the 1С bases", async ({ page }) => {
  await openChats(page, openBackend());
  await rail(page).getByRole("button", { name: "Настройки" }).click();
  await expect(page.getByRole("heading", { name: "ИИ-провайдеры" })).toBeVisible();
  await checkScreen(page, "settings");
  await page.getByRole("heading", { name: "Базы 1С" }).scrollIntoViewIfNeeded();
  await checkScreen(page, "onec-bases");
});

test("users", async ({ page }) => {
  await openChats(page, openBackend());
  await rail(page).getByRole("button", { name: "Роль: Пользователь" }).click();
  await rail(page).getByRole("button", { name: "Пользователи" }).click();
  await expect(page.getByRole("button", { name: /Администратор/ }).first()).toBeVisible();
  await checkScreen(page, "users");
});

test("journal", async ({ page }) => {
  await openChats(page, openBackend());
  await rail(page).getByRole("button", { name: "Журнал" }).click();
  await expect(page.getByTestId("log-row").first()).toBeVisible();
  await checkScreen(page, "journal");
});

test("start-up error", async ({ page }) => {
  await page.route("**/api/health", (route) => route.abort("connectionrefused"));
  await page.goto(`${openBackend().url}/`);
  await expect(page.getByText(/^Ошибка сети: /)).toBeVisible();
  await checkScreen(page, "startup-error");
});

test.describe("sign-in", () => {
  const signInBackend = backendForFile({ signIn: true });
  test("sign-in form", async ({ page }) => {
    await page.goto(`${signInBackend().url}/`);
    await expect(page.getByLabel("Логин")).toBeVisible();
    await checkScreen(page, "sign-in");
  });
});
