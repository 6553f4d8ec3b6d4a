// Getting work out of the conversation: a document table saved as a workbook and as CSV (the
// files read back as a spreadsheet program reads them), and the whole conversation printed.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";
import { composer, exchange, items, openChats } from "./conversation";
import { backendForFile, expect, freshConversations, test } from "./fixtures";

const READ_WORKBOOK = fileURLToPath(new URL("./read_workbook.py", import.meta.url));
// Debian's own interpreter: the one that python3-openpyxl is installed for.
const DEBIAN_PYTHON = "/usr/bin/python3";
// The day the files are saved on: their names carry it.
const SAVED_ON = new Date("2024-03-05T10:00:00");

let folder = "";
test.beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "kelva-export-"));
});
test.afterAll(() => rmSync(folder, { recursive: true, force: true }));

async function saved(page: Page, button: string): Promise<{ name: string; path: string }> {
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: button }).click();
  const file = await download;
  const path = join(folder, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path };
}

test.describe("a document table saved as a file", () => {
  const shared = backendForFile();
  test.beforeEach(async ({ page }) => {
    await freshConversations(shared(), "main");
    await page.clock.setFixedTime(SAVED_ON);
    await openChats(page, shared());
    await exchange(page, "Покажи неудобную таблицу");
  });

  test("the workbook: typed cells, formats, bold frozen header and the total last", async ({
    page,
  }) => {
    const { name, path } = await saved(page, "Сохранить в Excel");
    expect(name).toBe("kelva ai-2024-03-05.xlsx");
    const book = JSON.parse(
      execFileSync(DEBIAN_PYTHON, [READ_WORKBOOK, path], { encoding: "utf8" }),
    );
    expect(book.sheets).toHaveLength(1);
    expect(book.frozen).toBe("A2");
    const text = (value: string | null, more = {}) => ({
      value,
      type: value === null ? "n" : "s",
      format: "General",
      bold: false,
      wrap: false,
      ...more,
    });
    const header = (value: string) => text(value, { bold: true });
    const amount = (value: number, bold = false) => ({
      value,
      type: "n",
      format: "#,##0.00",
      bold,
      wrap: false,
    });
    expect(book.cells).toEqual([
      ["Дата", "Контрагент", "Назначение", "Сумма", "Статус"].map(header),
      [
        { value: "2024-03-05", type: "d", format: "dd.mm.yyyy", bold: false, wrap: false },
        text('=HYPERLINK("http://example.com";"жми")'),
        text("Аванс; оплата\nпо счёту № 5", { wrap: true }),
        amount(1234567.89),
        text('Проведён "частично"'),
      ],
      [
        text("31.02.2024"),
        text("+7 700 000 00 00"),
        text("@SUM(A1)"),
        amount(-12500),
        text("Ошибка"),
      ],
      [text("—"), text("-скидка"), text(null), text("—"), text(null)],
      [
        header("Итого · 3"),
        text(null, { bold: true }),
        text(null, { bold: true }),
        amount(1222067.89, true),
        header("сом"),
      ],
    ]);
    // Each column two characters wider than its longest line: a date's 10, the formula text's
    // 38, "Аванс; оплата" 13, "1 234 567,89" 12, 'Проведён "частично"' 19.
    expect(book.widths).toEqual({ A: 12, B: 40, C: 15, D: 14, E: 21 });
  });

  test("the CSV, byte for byte", async ({ page }) => {
    const { name, path } = await saved(page, "Сохранить в CSV");
    expect(name).toBe("kelva ai-2024-03-05.csv");
    const expected =
      "\ufeffДата;Контрагент;Назначение;Сумма;Статус\r\n" +
      '05.03.2024;"\'=HYPERLINK(""http://example.com"";""жми"")";"Аванс; оплата\nпо счёту № 5";1234567,89;"Проведён ""частично"""\r\n' +
      "31.02.2024;'+7 700 000 00 00;'@SUM(A1);-12500,00;Ошибка\r\n" +
      "—;'-скидка;;—;\r\n" +
      "Итого · 3;;;1222067,89;сом\r\n";
    expect(readFileSync(path)).toEqual(Buffer.from(expected, "utf8"));
  });

  test("every table of a reply has its own buttons, and the copy stays beside them", async ({
    page,
  }) => {
    await exchange(page, "Покажи все блоки");
    const reply = items(page).last();
    await expect(reply.getByRole("table")).toHaveCount(2);
    await expect(reply.getByRole("button", { name: "Сохранить в Excel" })).toHaveCount(2);
    await expect(reply.getByRole("button", { name: "Сохранить в CSV" })).toHaveCount(2);
    await expect(reply.getByRole("button", { name: "Копировать", exact: true })).toHaveCount(2);
    const download = page.waitForEvent("download");
    await reply.getByRole("button", { name: "Сохранить в CSV" }).last().click();
    const file = await download;
    const csv = readFileSync(await file.path(), "utf8");
    // The second table is the sales table, with its own headers.
    expect(csv.split("\r\n")[0]).toBe("\ufeffДата;Покупатель;Документ;Сумма;Оплата");
    expect(csv.split("\r\n")[2]).toBe(
      "04.12.2025;ОсОО «Бета Логистик»;Реализация № 0000-000415;23750,50;Частично",
    );
  });
});

test.describe("the conversation printed", () => {
  const COUNT = 300;
  const LAST = "Последнее сообщение перед печатью";
  const DAY_LABEL = ".rounded-lg.bg-bg-card.px-2";

  test("the PDF holds the whole conversation, without the rail and the composer", async ({
    page,
    startBackend,
  }) => {
    test.setTimeout(90_000);
    const backend = await startBackend({ seedHistory: `main:__head__:${COUNT}` });
    await openChats(page, backend);
    await expect(items(page).last()).toHaveAttribute("data-message-index", String(COUNT - 1));
    await exchange(page, LAST);
    // The list on screen draws only the messages near the view: the first day is not among them.
    const days = page.getByTestId("messages").locator(DAY_LABEL);
    expect(await items(page).count()).toBeLessThan(COUNT / 2);

    // The engine's print dialog is no page that a test can drive: the call to it is noted, and
    // the PDF below is what the engine prints.
    await page.evaluate(() => {
      window.print = () => document.body.setAttribute("data-print-asked", "");
    });
    await page.getByRole("button", { name: "Печать" }).click();
    await expect(page.locator("body[data-print-asked]")).toHaveCount(1);
    const printed = page.locator("[data-print-view] [data-testid=message]");
    await expect(printed).toHaveCount(COUNT + 2);
    const labels = await page.locator(`[data-print-view] ${DAY_LABEL}`).allTextContents();
    expect(labels.length).toBeGreaterThan(1);
    expect(await days.count()).toBeLessThan(labels.length);

    const pdf = join(folder, "conversation.pdf");
    await page.pdf({ path: pdf, format: "A4", printBackground: true });
    const text = execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" });
    // The first day's label and the first message come first; the last message is there too.
    const first = text.indexOf(labels[0]);
    expect(first).toBeGreaterThan(-1);
    expect(text.indexOf("Покажи выписку за неделю")).toBeGreaterThan(first);
    for (const label of labels) expect(text).toContain(label);
    expect(text).toContain(LAST);
    // Paper shows neither the composer nor the header's state, only the chat's name on top.
    expect(text.trimStart().startsWith("Kelva AI")).toBe(true);
    for (const absent of ["Напишите сообщение…", "онлайн"]) expect(text).not.toContain(absent);

    // The engine said printing ended: the page is back to its windowed list alone.
    await expect(page.locator("[data-print-view]")).toHaveCount(0);
    await expect(composer(page)).toBeVisible();
  });

  test("Ctrl+P prints the same way; for paper the rail, the list and the composer are hidden", async ({
    page,
    startBackend,
  }) => {
    const backend = await startBackend({ seedHistory: `main:__head__:60` });
    await openChats(page, backend);
    await composer(page).press("Control+p");
    await expect(page.locator("[data-print-view] [data-testid=message]")).toHaveCount(60);
    await page.emulateMedia({ media: "print" });
    await expect(page.getByRole("navigation", { name: "Разделы" })).toBeHidden();
    await expect(page.getByRole("navigation", { name: "Чаты" })).toBeHidden();
    await expect(composer(page)).toBeHidden();
    await expect(page.getByRole("button", { name: "Печать" })).toBeHidden();
    await expect(page.locator("[data-print-view]")).toBeVisible();
    // Rows of a table are never cut by a page break.
    const rule = await page
      .locator("[data-print-view] tbody tr")
      .first()
      .evaluate((row) => getComputedStyle(row).breakInside);
    expect(rule).toBe("avoid");
  });
});
