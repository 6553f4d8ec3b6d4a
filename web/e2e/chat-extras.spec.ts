// What the conversation pane offers beyond sending: copying tables, code and replies out.
// Each test gets a development backend of its own.
import type { Page } from "@playwright/test";
import { composer, exchange, items, openChats, paste, staged } from "./conversation";
import { expect, test } from "./fixtures";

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

const uploads = (page: Page) => page.getByTestId("upload");

/** Drops files (and any other data) onto an element, as a drag from the desktop does. */
async function dropOn(
  page: Page,
  selector: string,
  files: { name: string; text: string }[],
  other: Record<string, string> = {},
) {
  const data = await page.evaluateHandle(
    ({ files, other }) => {
      const transfer = new DataTransfer();
      for (const f of files) transfer.items.add(new File([f.text], f.name, { type: "text/plain" }));
      for (const [type, value] of Object.entries(other)) transfer.setData(type, value);
      return transfer;
    },
    { files, other },
  );
  for (const type of ["dragenter", "dragover"]) {
    await page.dispatchEvent(selector, type, { dataTransfer: data });
  }
  return {
    drop: () => page.dispatchEvent(selector, "drop", { dataTransfer: data }),
  };
}

test.describe("files in by drop and paste", () => {
  test("files dropped anywhere on the pane are staged; dropped text is ignored", async ({
    page,
    startBackend,
  }) => {
    const backend = await startBackend();
    await openChats(page, backend);
    const pane = "main section";
    const drag = await dropOn(page, pane, [
      { name: "Выписка.csv", text: "дата;сумма\n" },
      { name: "Акт.txt", text: "акт" },
    ]);
    await expect(page.locator(pane)).toHaveClass(/outline-dashed/);
    await drag.drop();
    await expect(page.locator(pane)).not.toHaveClass(/outline-dashed/);
    await expect(staged(page)).toHaveCount(2);
    await expect(page.getByText("Выписка.csv")).toBeVisible();

    const address = page.url();
    const link = await dropOn(page, "[data-testid=messages]", [], {
      "text/uri-list": "https://example.com/",
      "text/plain": "https://example.com/",
    });
    await expect(page.locator(pane)).not.toHaveClass(/outline-dashed/);
    await link.drop();
    expect(page.url()).toBe(address);
    await expect(staged(page)).toHaveCount(2);

    const request = page.waitForRequest((r) => r.url().endsWith("/api/chat"));
    await composer(page).fill("Вот файлы");
    await composer(page).press("Enter");
    expect((await request).postDataJSON().file_ids).toHaveLength(2);
  });

  test("a pasted file is staged; pasted text is left to the field", async ({
    page,
    startBackend,
  }) => {
    const backend = await startBackend();
    await openChats(page, backend);
    expect(await paste(page, { text: "из буфера" })).toBe(true);
    await expect(staged(page)).toHaveCount(0);
    expect(await paste(page, { pictures: 1 })).toBe(false);
    await expect(staged(page)).toHaveCount(1);
    await expect(page.getByText("image0.png")).toBeVisible();
    await expect(composer(page)).toHaveValue("");
  });

  test("an upload shows its progress, holds the send, and can be cancelled", async ({
    page,
    startBackend,
  }) => {
    const backend = await startBackend();
    await openChats(page, backend);
    // The answer is held until the test lets it through, so the upload stays under way.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/api/upload", async (route) => {
      await held;
      await route.continue();
    });
    const drag = await dropOn(page, "main section", [
      { name: "Большой.txt", text: "x".repeat(3000) },
    ]);
    await drag.drop();
    const chip = uploads(page);
    await expect(chip).toContainText("Большой.txt");
    await expect(chip.getByRole("progressbar")).toHaveText(/ \/ 2\.9 КБ$/);
    await expect(page.getByText("Отправка подождёт, пока загрузятся файлы")).toBeVisible();
    await composer(page).fill("С файлом");
    await expect(page.getByRole("button", { name: "Отправить" })).toBeDisabled();
    await composer(page).press("Enter");
    await expect(composer(page)).toHaveValue("С файлом");

    release();
    await expect(staged(page)).toHaveCount(1);
    await expect(uploads(page)).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Отправить" })).toBeEnabled();

    // A second one, cancelled while under way, leaves nothing behind.
    let releaseSecond = () => {};
    const second = new Promise<void>((r) => (releaseSecond = r));
    await page.unroute("**/api/upload");
    await page.route("**/api/upload", async (route) => {
      await second;
      await route.continue().catch(() => {});
    });
    await (await dropOn(page, "main section", [{ name: "Отмена.txt", text: "y" }])).drop();
    await uploads(page).getByRole("button", { name: "Отменить загрузку" }).click();
    await expect(uploads(page)).toHaveCount(0);
    releaseSecond();
    await expect(staged(page)).toHaveCount(1);
  });

  test("a refused upload says why on its card and can be removed", async ({
    page,
    startBackend,
  }) => {
    // A backend that takes files of at most 1 KB.
    const backend = await startBackend({ config: { upload_limit_bytes: 1024 } });
    await openChats(page, backend);
    const big = "z".repeat(4096);
    await (await dropOn(page, "main section", [{ name: "Огромный.txt", text: big }])).drop();
    await expect(uploads(page)).toContainText("Файл слишком большой: можно не больше 1 КБ");
    await expect(page.getByRole("alert")).toContainText("Ошибка сети: HTTP 413");
    await expect(staged(page)).toHaveCount(0);
    await uploads(page).getByRole("button", { name: "Убрать" }).click();
    await expect(uploads(page)).toHaveCount(0);
  });
});

test.describe("find in the conversation", () => {
  /** A stored history of `count` messages with the word to find in three of them. */
  function longHistory(count: number) {
    const messages: Record<string, unknown>[] = Array.from({ length: count }, (_, i) =>
      i % 2 === 0
        ? { role: "user", text: `Сообщение ${i}`, created_at: "2026-03-01T10:00:00Z" }
        : {
            role: "assistant",
            text: `Ответ ${i}`,
            executed_by: "Kelva AI",
            created_at: "2026-03-01T10:00:00Z",
          },
    );
    messages[10].text = "Где ёлочный базар?";
    messages[21] = {
      ...messages[21],
      blocks: [
        {
          type: "operations_table",
          rows: [{ date: "01.03", name: "ООО «Ёлочный»", amount: "5,00" }],
        },
      ],
    };
    messages[count - 3].text = "ЕЛОЧНЫЙ базар закрыт";
    return { messages };
  }

  test("across a 5,000-message history: counts, moves, draws what is needed, and closes", async ({
    page,
    startBackend,
  }) => {
    const backend = await startBackend();
    await page.route("**/api/history/**", (route) =>
      route.request().method() === "GET"
        ? route.fulfill({ json: longHistory(5000) })
        : route.continue(),
    );
    await openChats(page, backend);
    await expect(items(page).last()).toContainText("Ответ 4999");

    await page.keyboard.press("Control+f");
    const field = page.getByRole("searchbox", { name: "Найти в чате" });
    await expect(field).toBeFocused();
    await field.fill("елочный");
    const count = page.getByRole("search").getByRole("status");
    await expect(count).toHaveText("3 из 3");
    // The newest match comes first: it is drawn and brought into view.
    await expect(page.locator('[data-message-index="4997"]')).toBeInViewport();
    const current = () =>
      page.evaluate(() => [...(CSS.highlights.get("find-current") ?? [])].map((r) => r.toString()));
    await expect.poll(current).toEqual(["ЕЛОЧНЫЙ"]);

    // Past the newest, forward comes round to the oldest.
    await field.press("Enter");
    await expect(count).toHaveText("1 из 3");
    await expect(page.locator('[data-message-index="10"]')).toBeInViewport();
    await expect.poll(current).toEqual(["ёлочный"]);
    await field.press("Enter");
    await expect(count).toHaveText("2 из 3");
    await expect(page.locator('[data-message-index="21"] table')).toBeInViewport();
    await expect.poll(current).toEqual(["Ёлочный"]);
    await field.press("ArrowDown");
    await expect(count).toHaveText("3 из 3");
    await field.press("Shift+Enter");
    await expect(count).toHaveText("2 из 3");
    await field.press("ArrowUp");
    await expect(count).toHaveText("1 из 3");
    // Every match that is drawn is marked.
    await expect.poll(() => page.evaluate(() => CSS.highlights.get("find")?.size ?? 0)).toBe(3);

    // A new query takes every mark of the previous one away at once, then marks its own.
    await field.press("Enter");
    await expect(count).toHaveText("2 из 3");
    const marks = () =>
      page.evaluate(() => [...(CSS.highlights.get("find") ?? [])].map((r) => r.toString()));
    const leftAtOnce = await field.evaluate((input: HTMLInputElement) => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
      setValue?.call(input, "базар");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return [
        ...(CSS.highlights.get("find") ?? []),
        ...(CSS.highlights.get("find-current") ?? []),
      ].map((r) => r.toString());
    });
    expect(leftAtOnce).toEqual([]);
    await expect(count).toHaveText("2 из 2");
    await expect
      .poll(async () => {
        const laid = await marks();
        return laid.length > 0 && laid.every((mark) => mark === "базар");
      })
      .toBe(true);
    await expect.poll(current).toEqual(["базар"]);
    await expect(page.locator('[data-message-index="4997"]')).toBeInViewport();

    await field.press("Escape");
    await expect(page.getByRole("search")).toHaveCount(0);
    await expect(composer(page)).toBeFocused();
    await expect.poll(() => page.evaluate(() => CSS.highlights.has("find"))).toBe(false);

    await page.getByRole("button", { name: "Найти в чате" }).click();
    await expect(field).toBeFocused();
    await field.fill("нет такого");
    await expect(count).toHaveText("0 из 0");
  });
});
