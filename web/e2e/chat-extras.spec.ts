// What the conversation pane offers beyond sending: copying tables, code and replies out.
// Each test gets a development backend of its own.
import type { Page } from "@playwright/test";
import { type Backend, expect, openWithToken, test } from "./fixtures";

const composer = (page: Page) => page.getByPlaceholder("Напишите сообщение…");
const header = (page: Page) => page.locator("header");
const items = (page: Page) => page.getByTestId("message");

async function openChats(page: Page, backend: Backend) {
  await openWithToken(page, backend);
  await expect(page.getByRole("button", { name: /^База 1С/ })).toContainText("Бухгалтерия");
}

async function exchange(page: Page, text: string) {
  const count = await items(page).count();
  await composer(page).fill(text);
  await composer(page).press("Enter");
  await expect(items(page)).toHaveCount(count + 2);
  await expect(header(page)).toContainText("онлайн");
}

/** What the system clipboard holds now, as plain text and as markup. */
function clipboard(page: Page): Promise<{ text: string; html: string }> {
  return page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    const read = async (type: string) =>
      item.types.includes(type) ? (await item.getType(type)).text() : "";
    return { text: await read("text/plain"), html: await read("text/html") };
  });
}

test.describe("copy out", () => {
  test("a table goes out as cells with numbers, code and replies as their text", async ({
    page,
    context,
    startBackend,
  }) => {
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const backend = await startBackend();
    await openChats(page, backend);
    await exchange(page, "Покажи все блоки");
    const reply = items(page).last();

    await reply.getByRole("button", { name: "Копировать", exact: true }).first().click();
    await expect(reply.getByRole("status").getByText("Скопировано")).toBeVisible();
    const table = await clipboard(page);
    const cells = table.text.split("\n").map((line) => line.split("\t"));
    expect(cells).toHaveLength(7);
    expect(cells[0]).toEqual(["Дата", "Контрагент", "Назначение", "Сумма", "Статус"]);
    for (const row of cells.slice(1)) {
      expect(row).toHaveLength(5);
      expect(row[3]).toMatch(/^-?\d+,\d\d$/);
    }
    expect(cells[6][0]).toBe("Итого · 5");
    // The same cells as a table for programs that paste markup.
    expect(table.html).toContain("<table>");
    expect(table.html).toContain(`<td>${cells[1][3]}</td>`);
    // The confirmation goes away after a moment.
    await expect(reply.getByRole("status").getByText("Скопировано")).toHaveCount(0);

    await reply.getByRole("button", { name: "Копировать код" }).first().click();
    expect((await clipboard(page)).text).toBe('{"пример": true}');

    await reply.getByRole("button", { name: "Копировать ответ" }).click();
    const whole = (await clipboard(page)).text;
    expect(whole.startsWith('Все виды блоков ответа.\n\n{"пример": true}')).toBe(true);
    expect(whole).toContain("Успех: выписка загружена");
    expect(whole).toContain("ВЫБРАТЬ");
  });
});
