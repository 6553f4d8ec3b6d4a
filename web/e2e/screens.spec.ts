// Every screen in both themes: no serious or critical accessibility violation (axe), and, when
// KELVA_SCREENSHOTS names a folder (`make screenshots`), a picture of each screen saved there.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "@playwright/test";
import { exchange, openChats } from "./conversation";
import { backendForFile, chatList, expect, rail, test } from "./fixtures";

const THEMES = ["light", "dark"] as const;
const SHOTS = process.env.KELVA_SCREENSHOTS;

// Colours that the product's palette fixes and that stay below the contrast threshold on some
// surfaces; they are left out of the contrast rule only, every other rule still sees them:
const FIXED_COLOURS = [
  // the tertiary text colour: hints, times, muted text;
  ".text-text-tertiary",
  // the journal's source badges;
  "[data-source]",
  // the tone colours of success, error and warning texts (status cells, card captions, the
  // start-up error, the danger buttons, the active base badge, the journal's error lines);
  ".text-accent-green",
  ".text-danger",
  ".text-warn",
  // the info tone and links, in the primary colour;
  ".text-primary",
  // the selected chat's description and the time in the user's bubbles, white at 70 and 80 %.
  ".text-white\\/70",
  ".text-white\\/80",
];

// Found today on some screens and mended; checked whatever impact axe gives them.
const ALWAYS = ["landmark-one-main", "scrollable-region-focusable", "label-content-name-mismatch"];

const openBackend = backendForFile();

async function violations(page: Page): Promise<string[]> {
  const found = await new AxeBuilder({ page })
    // An experimental rule, off by default.
    .options({ rules: { "label-content-name-mismatch": { enabled: true } } })
    .analyze();
  const lines: string[] = [];
  for (const v of found.violations) {
    if (v.impact !== "serious" && v.impact !== "critical" && !ALWAYS.includes(v.id)) continue;
    for (const node of v.nodes) {
      const target = node.target.join(" ");
      if (v.id === "color-contrast" && (await fixedColour(page, target))) continue;
      lines.push(`${v.id}: ${target} — ${node.failureSummary}`);
    }
  }
  return lines;
}

function fixedColour(page: Page, target: string): Promise<boolean> {
  return page.evaluate(
    ([t, fixed]) => document.querySelector(t)?.matches(fixed) === true,
    [target, FIXED_COLOURS.join(", ")],
  );
}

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
