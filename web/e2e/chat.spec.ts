// The chats section end to end: sending and the reply blocks, suggestions, the posting
// confirmation, attachments, clearing, switching the 1С base, and failures. The tests share one
// development backend and each starts with fresh conversations in the main base.
import type { Page, Request } from "@playwright/test";
import {
  api,
  type Backend,
  backendForFile,
  chatList,
  expect,
  freshConversations,
  gate,
  openWithToken,
  signIn,
  test,
} from "./fixtures";

const HEAD = "Kelva AI";
const MAIN_BASE = "Бухгалтерия (демо)";
const OLD_BASE = "Старая база";

const composer = (page: Page) => page.getByPlaceholder("Напишите сообщение…");
const header = (page: Page) => page.locator("header");
const area = (page: Page) => page.getByTestId("messages");
const items = (page: Page) => page.getByTestId("message");
const lastItem = (page: Page) => items(page).last();
const alert = (page: Page) => page.getByRole("alert");
const baseChip = (page: Page) => page.getByRole("button", { name: /^База 1С/ });

/** Opens the chats section and waits until the pane belongs to the active 1С base. */
async function openChats(page: Page, backend: Backend) {
  await openWithToken(page, backend);
  await expect(baseChip(page)).toContainText(MAIN_BASE);
}

async function openChat(page: Page, name: string) {
  await chatList(page).getByRole("button", { name, exact: true }).click();
  await expect(header(page)).toContainText(name);
}

/** Types a message, sends it with Enter and waits for the request to go out. */
async function send(page: Page, text: string): Promise<Request> {
  const request = page.waitForRequest((r) => r.url().endsWith("/api/chat"));
  await composer(page).fill(text);
  await composer(page).press("Enter");
  return request;
}

/** Sends and waits until the reply has been drawn and the pane is idle again. */
async function exchange(page: Page, text: string) {
  const count = await items(page).count();
  await send(page, text);
  await expect(items(page)).toHaveCount(count + 2);
  await expect(header(page)).toContainText("онлайн");
}

async function attach(page: Page, name: string, content = "дата;сумма\n01.12;100\n") {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Прикрепить файл" }).click();
  await (await chooser).setFiles({ name, mimeType: "text/plain", buffer: Buffer.from(content) });
}

const staged = (page: Page) => page.getByRole("button", { name: "Убрать файл" });

/** Holds every chat request until the returned gate is opened. */
async function holdChat(page: Page) {
  const held = gate();
  await page.route("**/api/chat", async (route) => {
    await held.passed;
    await route.continue();
  });
  return held;
}

const shared = backendForFile();
test.beforeEach(() => freshConversations(shared(), "main"));

test.describe("sending and replies", () => {
  test("a slow reply shows the typing state; every block type is drawn", async ({ page }) => {
    const backend = shared();
    await openChats(page, backend);
    await expect(area(page)).toContainText("Чем помочь?");

    const held = await holdChat(page);
    const request = await send(page, "Покажи все блоки, медленно");
    expect(request.postDataJSON()).toEqual({
      message: "Покажи все блоки, медленно",
      agent_id: "",
      conversation_id: "main:__head__",
      history: [],
      file_ids: [],
    });
    await expect(header(page)).toContainText("печатает…");
    await expect(area(page).getByText("печатает…")).toBeVisible();
    await expect(composer(page)).toBeDisabled();
    held.open();
    await expect(items(page)).toHaveCount(2);
    await expect(header(page)).toContainText("онлайн");
    await expect(composer(page)).toBeEnabled();
    await expect(area(page).getByText("печатает…")).toHaveCount(0);

    const reply = lastItem(page);
    await expect(reply).toContainText(HEAD);
    await expect(reply).toContainText(/\d\d:\d\d/);
    // The fenced part of the text is code without its language line, between two paragraphs.
    await expect(reply.locator("p")).toHaveText(["Все виды блоков ответа.", "Конец демонстрации."]);
    await expect(reply.locator("pre").first()).toHaveText('{"пример": true}');
    for (const text of ["Успех: выписка загружена", "Ошибка: 1С не ответила"]) {
      await expect(reply.getByText(text)).toBeVisible();
    }
    await expect(reply.getByText(/^(Успех|Ошибка|Сведения|Внимание):/)).toHaveCount(4);
    // The table without columns has the default header and a total; the other its own header.
    const tables = reply.locator("table");
    await expect(tables).toHaveCount(2);
    await expect(tables.nth(0).locator("th")).toHaveText([
      "Дата",
      "Контрагент",
      "Назначение",
      "Сумма",
      "Статус",
    ]);
    await expect(tables.nth(0).locator("tbody tr")).toHaveCount(5);
    await expect(tables.nth(0).locator("tfoot td").first()).toHaveText("Итого · 5");
    await expect(tables.nth(1).locator("th").nth(1)).toHaveText("Покупатель");
    await expect(tables.nth(1).locator("tfoot")).toHaveCount(0);
    // Entity cards: a web address opens a new window; a 1С reference is inert; none has no link.
    const links = reply.getByRole("link", { name: "Открыть в 1С →" });
    await expect(links).toHaveCount(1);
    await expect(links).toHaveAttribute("href", /^https?:\/\//);
    await expect(links).toHaveAttribute("target", "_blank");
    await expect(links).toHaveAttribute("rel", "noopener noreferrer");
    await expect(reply.getByText("Открыть в 1С →")).toHaveCount(2);
    await expect(reply.getByText("ИНН 09876543210987")).toBeVisible();
    await expect(reply.locator("pre").nth(1)).toContainText("ВЫБРАТЬ");
    // Suggestions under the last reply.
    await expect(page.getByRole("button", { name: "Покажи выписку за неделю" })).toBeVisible();
    // The list keeps its bottom in view.
    const atBottom = await area(page).evaluate(
      (el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2,
    );
    expect(atBottom).toBe(true);
  });

  test("markup in a reply is shown as characters and nothing else is interpreted", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Покажи разметку <img src=x onerror=alert(1)>");
    await expect(items(page).first()).toContainText("<img src=x onerror=alert(1)>");
    const reply = lastItem(page);
    await expect(reply).toContainText("**Жирный?**");
    await expect(reply).toContainText("<b>тег</b> и адрес https://example.com/docs");
    await expect(page.locator("[data-testid=messages] img, [data-testid=messages] b")).toHaveCount(
      0,
    );
    await expect(reply.getByRole("link")).toHaveCount(0);
  });

  test("edge blocks: unknown ones are skipped, the rest still drawn", async ({ page }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Крайние случаи");
    const reply = lastItem(page);
    await expect(reply.getByText("Тон вне четырёх известных")).toBeVisible();
    const tables = reply.locator("table");
    await expect(tables).toHaveCount(2);
    await expect(tables.nth(0).locator("th")).toHaveCount(3);
    await expect(tables.nth(0).locator("tbody td")).toHaveCount(5);
    await expect(tables.nth(0).locator("tfoot td").first()).toHaveAttribute("colspan", "1");
    await expect(tables.nth(1).locator("tfoot td").first()).toHaveText("Пусто ");
    await expect(reply.getByText("Карточка без заголовка и ссылки")).toBeVisible();
    await expect(reply.getByText("Открыть в 1С →")).toHaveCount(0);
    // An empty suggestion list draws no chips: the reply's only buttons are its copy actions and
    // the two files of each table.
    await expect(reply.getByRole("button", { name: /^(?!Копировать|Сохранить в )/ })).toHaveCount(
      0,
    );
    await expect(reply.getByRole("button", { name: /^Копировать/ })).toHaveCount(3);
    await expect(reply.getByRole("button", { name: /^Сохранить в / })).toHaveCount(4);
  });

  test("an agent's chat sends its agent id; a reply without a name shows the chat's", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await openChat(page, "Продажи");
    const request = await send(page, "Покажи реализации");
    expect(request.postDataJSON()).toMatchObject({
      agent_id: "sales",
      conversation_id: "main:sales",
    });
    await expect(lastItem(page)).toContainText("Реализации загружены из 1С");

    await page.route("**/api/chat", (route) =>
      route.fulfill({ json: { reply: "Ответ без подписи" } }),
    );
    await send(page, "ещё");
    await expect(lastItem(page)).toContainText("Ответ без подписи");
    await expect(lastItem(page)).toContainText("Продажи");
  });

  test("a failed send keeps the message, shows the error and returns to «онлайн»", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    const held = gate();
    await page.route("**/api/chat", async (route) => {
      await held.passed;
      await route.fulfill({ status: 502, body: "шлюз недоступен" });
    });
    await send(page, "Покажи выписку");
    await expect(header(page)).toContainText("печатает…");
    held.open();
    await expect(alert(page)).toHaveText("Ошибка сети: HTTP 502: шлюз недоступен");
    await expect(header(page)).toContainText("онлайн");
    await expect(items(page)).toHaveCount(1);
    await expect(items(page)).toContainText("Покажи выписку");

    // The failed message goes along as context, and the next send clears the error.
    await page.unroute("**/api/chat");
    const request = await send(page, "Что в контексте?");
    expect(request.postDataJSON().history).toEqual([{ role: "user", content: "Покажи выписку" }]);
    await expect(alert(page)).toHaveCount(0);
    await expect(lastItem(page)).toContainText("В контексте 1 сообщений.");
  });

  test("a reply that comes after the user left the chat is not drawn elsewhere", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    const held = await holdChat(page);
    const late = page.waitForResponse((r) => r.url().endsWith("/api/chat"));
    await send(page, "Привет, медленно");
    await expect(header(page)).toContainText("печатает…");
    await openChat(page, "Банк");
    await expect(header(page)).toContainText("онлайн");
    held.open();
    await late;
    await expect(items(page)).toHaveCount(0);
    await expect(area(page)).toContainText("Чем помочь?");
    // The answer to a message sent after the late reply arrived is handled after it: once that
    // answer is drawn, the late reply would have been drawn too.
    await exchange(page, "Привет");
    await expect(items(page).first()).toContainText("Привет");
    await expect(area(page)).not.toContainText("Вы написали: «Привет, медленно»");

    // Back in the first chat the stored history holds the exchange.
    await openChat(page, HEAD);
    await expect(items(page)).toHaveCount(2);
    await expect(lastItem(page)).toContainText("Вы написали: «Привет, медленно»");
    await expect(page.getByText(/^Сегодня · \d\d \S+$/)).toBeVisible();
    // Chips of a reply loaded from the history are not shown.
    await expect(page.getByRole("button", { name: "Покажи все блоки" })).toHaveCount(0);
  });
});

test.describe("suggestions", () => {
  test("a chip sends its text with the staged files, and only the last live reply has chips", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Привет");
    await attach(page, "Выписка.csv");
    await expect(staged(page)).toHaveCount(1);

    const chip = page.getByRole("button", { name: "Покажи выписку за неделю" });
    const request = page.waitForRequest((r) => r.url().endsWith("/api/chat"));
    await chip.click();
    const body = (await request).postDataJSON();
    expect(body.message).toBe("Покажи выписку за неделю");
    expect(body.file_ids).toHaveLength(1);
    await expect(staged(page)).toHaveCount(0);
    const sent = items(page).nth(2);
    await expect(sent).toContainText("Покажи выписку за неделю");
    await expect(sent).toContainText("Выписка.csv");
    await expect(sent).toContainText(/\d+ Б · CSV/);

    // The newer reply has its own chips; the first reply's are gone.
    await expect(items(page)).toHaveCount(4);
    await expect(chip).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Найди контрагента по ИНН" })).toBeVisible();
  });

  test("a chip clicked while a reply is awaited sends nothing", async ({ page }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Привет");
    let chats = 0;
    page.on("request", (r) => {
      if (r.url().endsWith("/api/chat")) chats++;
    });
    const held = await holdChat(page);
    await send(page, "Привет, медленно");
    await page.getByRole("button", { name: "Покажи все блоки" }).click();
    held.open();
    await expect(header(page)).toContainText("онлайн");
    expect(chats).toBe(1);
    await expect(items(page)).toHaveCount(4);
  });
});

test.describe("posting confirmation", () => {
  test("accepting posts: the card turns «Обработано» at once and the reply says «проведено в 1С»", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Проведи платежи поставщикам");
    const card = lastItem(page);
    await expect(card).toContainText("Провести 3 документа на сумму 125 400,00 сом?");
    await expect(card.getByText("Требуется подтверждение")).toBeVisible();

    const held = gate();
    await page.route("**/api/chat/confirm", async (route) => {
      await held.passed;
      await route.continue();
    });
    const request = page.waitForRequest((r) => r.url().endsWith("/api/chat/confirm"));
    await card.getByRole("button", { name: "Провести" }).click();
    expect((await request).postDataJSON()).toEqual({
      conversation_id: "main:__head__",
      accept: true,
    });
    await expect(card.getByText("Обработано")).toBeVisible();
    await expect(card.getByRole("button", { name: "Провести" })).toHaveCount(0);
    await expect(header(page)).toContainText("печатает…");
    held.open();

    const posted = items(page).nth(2);
    await expect(posted).toContainText("Проведено в 1С: 3 документа");
    await expect(posted.getByText("проведено в 1С", { exact: true })).toBeVisible();
    await expect(header(page)).toContainText("онлайн");
    expect(await api(backend, "GET", "/history/main%3A__head__")).toMatchObject({
      messages: [{}, {}, { onec_posted: true }],
    });

    // Back from another chat: history cards are never active, the note stays.
    await openChat(page, "Банк");
    await openChat(page, HEAD);
    await expect(items(page)).toHaveCount(3);
    await expect(page.getByText("Обработано")).toHaveCount(1);
    await expect(page.getByRole("button", { name: "Провести" })).toHaveCount(0);
    await expect(items(page).nth(2).getByText("проведено в 1С", { exact: true })).toBeVisible();
  });

  test("refusing sends accept false; an unanswered card goes inactive after a newer reply", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Проведи платежи поставщикам");
    const request = page.waitForRequest((r) => r.url().endsWith("/api/chat/confirm"));
    await lastItem(page).getByRole("button", { name: "Отмена" }).click();
    expect((await request).postDataJSON()).toEqual({
      conversation_id: "main:__head__",
      accept: false,
    });
    await expect(lastItem(page)).toContainText("Проведение отменено");
    await expect(lastItem(page).getByText("проведено в 1С", { exact: true })).toHaveCount(0);

    await exchange(page, "Проведи платежи поставщикам, мелкие");
    const unanswered = lastItem(page);
    await expect(unanswered.getByRole("button", { name: "Провести" })).toBeEnabled();
    await exchange(page, "Привет");
    await expect(items(page).nth(4).getByText("Обработано")).toBeVisible();
    await expect(page.getByRole("button", { name: "Провести" })).toHaveCount(0);
  });

  test("a failed confirmation shows the error and the card stays answered", async ({ page }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Проведи платежи поставщикам");
    await page.route("**/api/chat/confirm", (route) => route.abort("connectionreset"));
    await lastItem(page).getByRole("button", { name: "Провести" }).click();
    await expect(alert(page)).toContainText("Ошибка сети: ");
    await expect(lastItem(page).getByText("Обработано")).toBeVisible();
    await expect(items(page)).toHaveCount(2);
    await expect(header(page)).toContainText("онлайн");
  });

  test("without the posting right «Провести» is disabled with its hint; «Отмена» works", async ({
    page,
    startBackend,
  }) => {
    const backend = await startBackend({ signIn: true });
    await signIn(page, backend, "user");
    await expect(baseChip(page)).toContainText(MAIN_BASE);
    // No gear for a user who may not open settings.
    await expect(page.getByRole("button", { name: "Настройки чата" })).toHaveCount(0);
    await exchange(page, "Проведи платежи поставщикам");
    const post = lastItem(page).getByRole("button", { name: "Провести" });
    await expect(post).toBeDisabled();
    await expect(post).toHaveAttribute(
      "title",
      "Нет права проводить — обратитесь к администратору",
    );
    await lastItem(page).getByRole("button", { name: "Отмена" }).click();
    await expect(lastItem(page)).toContainText("Проведение отменено");
    await expect(alert(page)).toHaveCount(0);
  });
});

test.describe("attachments", () => {
  test("upload, chip, removal: a removed file is not sent and nothing is asked of the backend", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await attach(page, "Акт сверки.pdf");
    await attach(page, "Акт сверки.pdf");
    await expect(staged(page)).toHaveCount(2);
    await attach(page, "Реестр.xlsx", "x".repeat(1536));
    await expect(staged(page)).toHaveCount(3);

    const calls: string[] = [];
    page.on("request", (r) => calls.push(`${r.method()} ${r.url()}`));
    await staged(page).first().click();
    await staged(page).first().click();
    await expect(staged(page)).toHaveCount(1);
    expect(calls).toEqual([]);

    const request = await send(page, "Вот файл");
    expect(request.postDataJSON().file_ids).toHaveLength(1);
    const sent = items(page).first();
    await expect(sent).toContainText("Реестр.xlsx");
    await expect(sent).toContainText("1.5 КБ · Excel");
    await expect(sent).not.toContainText("Акт сверки");
    await expect(staged(page)).toHaveCount(0);
    await expect(lastItem(page)).toContainText("Получено файлов: 1.");
  });

  test("an upload that ends after switching chats lands in the chat that started it", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    const held = gate();
    await page.route("**/api/upload", async (route) => {
      await held.passed;
      await route.continue();
    });
    await attach(page, "Поздний.csv");
    await openChat(page, "Банк");
    const response = page.waitForResponse((r) => r.url().endsWith("/api/upload"));
    held.open();
    expect((await response).ok()).toBe(true);

    // Staged in the chat that started it once handled, and nowhere else.
    await openChat(page, HEAD);
    await expect(page.getByText("Поздний.csv")).toBeVisible();
    await expect(staged(page)).toHaveCount(1);
    await openChat(page, "Банк");
    await expect(staged(page)).toHaveCount(0);
  });

  test("an upload error shows «Ошибка сети: …» and stages nothing", async ({ page }) => {
    const backend = shared();
    await openChats(page, backend);
    await page.route("**/api/upload", (route) =>
      route.fulfill({ status: 507, body: "диск переполнен" }),
    );
    await attach(page, "Большой.csv");
    await expect(alert(page)).toHaveText("Ошибка сети: HTTP 507: диск переполнен");
    await expect(staged(page)).toHaveCount(0);
  });
});

test.describe("a long history", () => {
  const COUNT = 300;

  /**
   * Scrolls up by `views` heights of the area (none for 0) and tells, at once, before anything
   * the scroll brings near is drawn, which drawn message is nearest below the area's top edge and
   * how far below it. Null when the area was at its top already.
   */
  const scrollUp = (page: Page, views: number) =>
    area(page).evaluate((el, views) => {
      if (views > 0) {
        if (el.scrollTop === 0) return null;
        el.scrollTop -= el.clientHeight * views;
      }
      const edge = el.getBoundingClientRect().top;
      for (const m of el.querySelectorAll<HTMLElement>("[data-testid=message]")) {
        const top = m.getBoundingClientRect().top;
        if (top >= edge)
          return { index: Number(m.dataset.messageIndex), offset: Math.round(top - edge) };
      }
      return { index: -1, offset: 0 };
    }, views);
  const topMessage = (page: Page) => scrollUp(page, 0);
  /** Three frames: the observer's report, the runs it draws, and the position held after them. */
  const settle = (page: Page) =>
    page.evaluate(
      () =>
        new Promise((done) => {
          let left = 3;
          const next = () => (--left === 0 ? done(null) : requestAnimationFrame(next));
          requestAnimationFrame(next);
        }),
    );
  /** The same message at the same place, give or take the rounding of a fractional pixel. */
  const expectStill = (now: Awaited<ReturnType<typeof scrollUp>>, then: typeof now) => {
    expect(now?.index).toBe(then?.index);
    expect(Math.abs((now?.offset ?? 0) - (then?.offset ?? 0))).toBeLessThanOrEqual(1);
  };

  test("every message is reachable by scrolling, and drawing older ones never moves the view", async ({
    page,
    startBackend,
  }) => {
    test.setTimeout(120_000);
    const backend = await startBackend({ seedHistory: `main:__head__:${COUNT}` });
    await openChats(page, backend);
    await expect(items(page).last()).toHaveAttribute("data-message-index", String(COUNT - 1));
    // Far fewer than all are drawn: the rest stand in.
    expect(await items(page).count()).toBeLessThan(COUNT / 2);

    const seen = new Set<number>();
    const collect = async () => {
      for (const i of await items(page).evaluateAll((ms) =>
        ms.map((m) => Number((m as HTMLElement).dataset.messageIndex)),
      )) {
        seen.add(i);
      }
    };
    // Up through the whole history, two views at a time (runs near the view are drawn too).
    for (let step = 0; step < 200; step++) {
      await settle(page);
      await collect();
      const shown = await scrollUp(page, 2);
      if (shown === null) break;
      // Whatever older runs are drawn meanwhile, the message at the top stays where it was put.
      await settle(page);
      await settle(page);
      expectStill(await topMessage(page), shown);
    }
    expect(seen.size).toBe(COUNT);
    await expect(items(page).first()).toHaveAttribute("data-message-index", "0");

    // A jump far into the middle (a drag of the scroll bar) also settles without moving.
    await area(page).evaluate((el) => {
      el.scrollTop = el.scrollHeight / 2;
    });
    await settle(page);
    const shown = await topMessage(page);
    expect(shown?.index).toBeGreaterThan(0);
    await settle(page);
    await settle(page);
    expectStill(await topMessage(page), shown);
  });
});

test.describe("history and bases", () => {
  test("clearing asks first, then deletes the conversation once", async ({ page }) => {
    const backend = shared();
    await openChats(page, backend);
    await exchange(page, "Привет");
    await header(page).getByRole("button", { name: "Очистить чат" }).click();
    const dialog = page.getByRole("dialog");
    await expect(dialog).toContainText("Очистить историю этого чата?");
    await expect(dialog).toContainText("Сообщения будут удалены безвозвратно.");
    await dialog.getByRole("button", { name: "Отмена" }).click();
    await expect(items(page)).toHaveCount(2);

    const deletions: string[] = [];
    page.on("request", (r) => {
      if (r.method() === "DELETE") deletions.push(new URL(r.url()).pathname);
    });
    await header(page).getByRole("button", { name: "Очистить чат" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Очистить" }).click();
    await expect(items(page)).toHaveCount(0);
    await expect(area(page)).toContainText("Чем помочь?");
    expect(deletions).toEqual(["/api/history/main%3A__head__"]);
    expect(await api(backend, "GET", "/history/main%3A__head__")).toEqual({ messages: [] });
  });

  test("choosing a legacy base from the header rebuilds the pane; clearing there deletes twice", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    await openChat(page, "Банк");
    await exchange(page, "Привет в основной базе");

    await baseChip(page).click();
    const menu = page.getByRole("menu");
    await expect(menu.getByRole("menuitemradio")).toHaveText([MAIN_BASE, OLD_BASE]);
    await expect(menu.getByRole("menuitemradio", { name: MAIN_BASE })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    // The base already active: the menu closes and nothing is sent.
    await menu.getByRole("menuitemradio", { name: MAIN_BASE }).click();
    await expect(menu).toHaveCount(0);

    const activation = page.waitForRequest((r) => r.url().includes("/activate"));
    await baseChip(page).click();
    await page.getByRole("menuitemradio", { name: OLD_BASE }).click();
    expect(new URL((await activation).url()).pathname).toBe("/api/onec-profiles/legacy/activate");
    await expect(baseChip(page)).toContainText(OLD_BASE);
    await expect(page.getByRole("menu")).toHaveCount(0);
    await expect(items(page)).toHaveCount(0);
    await expect(header(page)).toContainText("Банк");

    const request = await send(page, "Привет в старой базе");
    expect(request.postDataJSON().conversation_id).toBe("legacy:bank");
    await expect(items(page)).toHaveCount(2);

    const deletions: string[] = [];
    page.on("request", (r) => {
      if (r.method() === "DELETE") deletions.push(new URL(r.url()).pathname);
    });
    await header(page).getByRole("button", { name: "Очистить чат" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Очистить" }).click();
    await expect(items(page)).toHaveCount(0);
    expect(deletions).toEqual(["/api/history/legacy%3Abank", "/api/history/bank"]);

    // The other base keeps its own conversation.
    await baseChip(page).click();
    await page.getByRole("menuitemradio", { name: MAIN_BASE }).click();
    await expect(baseChip(page)).toContainText(MAIN_BASE);
    await expect(items(page)).toHaveCount(2);
    await expect(items(page).first()).toContainText("Привет в основной базе");
  });
});
