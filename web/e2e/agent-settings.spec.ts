// The agent settings dialog, opened from the chat header, against the development backend.
import type { Page } from "@playwright/test";
import { api, chatList, expect, openWithToken, test } from "./fixtures";

interface Agent {
  id: string;
  name: string;
  description: string;
  provider?: string;
  model?: string;
  system_prompt?: string;
  url_path: string;
}

const dialog = (page: Page) => page.getByRole("dialog", { name: /^Настройки: / });

test("an agent is renamed and saved; the chat list keeps the old name until the roster reloads", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend();
  const before = (await api<Agent[]>(backend, "GET", "/agents")).find(
    (a) => a.id === "counterparties",
  );
  await openWithToken(page, backend);
  await chatList(page)
    .getByRole("button", { name: /Контрагенты/ })
    .click();
  await page.getByRole("button", { name: "Настройки чата" }).click();

  await expect(dialog(page)).toHaveAccessibleName("Настройки: Контрагенты");
  await expect(dialog(page).getByText("Промпт головного агента (Kelva AI)")).toHaveCount(0);
  await expect(dialog(page).getByLabel("Имя", { exact: true })).toHaveValue("Контрагенты");
  await expect(dialog(page).getByLabel("Провайдер")).toHaveValue("anthropic");
  await expect(dialog(page).getByRole("row").first()).toHaveText("ИмяТипURL path");

  await dialog(page).getByLabel("Имя", { exact: true }).fill("Контрагенты и договоры");
  await dialog(page).getByRole("button", { name: "Сохранить" }).click();
  await expect(dialog(page).getByRole("status")).toHaveText("Сохранено.");
  await expect(dialog(page)).toHaveAccessibleName("Настройки: Контрагенты");
  await expect(chatList(page).getByRole("button", { name: /Контрагенты и договоры/ })).toHaveCount(
    0,
  );

  const after = (await api<Agent[]>(backend, "GET", "/agents")).find(
    (a) => a.id === "counterparties",
  );
  expect(after).toEqual({ ...before, name: "Контрагенты и договоры", system_prompt: "" });

  await dialog(page).getByRole("button", { name: "Проверить 1С" }).click();
  await expect(dialog(page).getByRole("status").last()).toBeVisible();
  await dialog(page).getByRole("button", { name: "Закрыть" }).click();
  await expect(dialog(page)).toHaveCount(0);

  await page.reload();
  await expect(
    chatList(page).getByRole("button", { name: /Контрагенты и договоры/ }),
  ).toBeVisible();
});

test("the head prompt is saved from the head assistant's chat", async ({ page, startBackend }) => {
  const backend = await startBackend();
  await openWithToken(page, backend);
  await page.getByRole("button", { name: "Настройки чата" }).click();
  await expect(dialog(page)).toHaveAccessibleName("Настройки: Kelva AI");
  await expect(dialog(page).getByLabel("Имя", { exact: true })).toHaveCount(0);
  const prompt = dialog(page).getByLabel("Системный промпт");
  const stored = (await api<{ head_system_prompt: string }>(backend, "GET", "/settings"))
    .head_system_prompt;
  await expect(prompt).toHaveValue(stored);
  await prompt.fill("Ты — Kelva AI. Отвечай кратко.");
  await dialog(page).getByRole("button", { name: "Сохранить" }).click();
  await expect(dialog(page).getByRole("status")).toHaveText("Промпт сохранён.");
  const saved = await api<Record<string, unknown>>(backend, "GET", "/settings");
  expect(saved.head_system_prompt).toBe("Ты — Kelva AI. Отвечай кратко.");
});

test("a click on the dimmed area closes the dialog without saving", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend();
  await openWithToken(page, backend);
  await chatList(page).getByRole("button", { name: /Банк/ }).click();
  await page.getByRole("button", { name: "Настройки чата" }).click();
  const name = dialog(page).getByLabel("Имя", { exact: true });
  await name.fill("Не сохранять");
  // A click inside the panel keeps it open.
  await dialog(page).getByText("Действия (только чтение)").click();
  await expect(dialog(page)).toBeVisible();
  await page.mouse.click(20, 300);
  await expect(dialog(page)).toHaveCount(0);

  const agents = await api<Agent[]>(backend, "GET", "/agents");
  expect(agents.find((a) => a.id === "bank")?.name).toBe("Банк");
  await page.getByRole("button", { name: "Настройки чата" }).click();
  await expect(dialog(page).getByLabel("Имя", { exact: true })).toHaveValue("Банк");
});
