// The conversation as it is used all day: the keyboard, pastes, a lost connection, the dark
// theme. One development backend for the file; no test here relies on what another stored.
import type { Page } from "@playwright/test";
import { composer, openChats, paste, staged } from "./conversation";
import {
  backendForFile,
  chatList,
  computed,
  expect,
  gate,
  openWithToken,
  rail,
  test,
} from "./fixtures";

const shared = backendForFile();
const alert = (page: Page) => page.getByRole("alert");
const header = (page: Page) => page.locator("header");
const messages = (page: Page) => page.getByTestId("message");

test.describe("a backend that cannot be reached", () => {
  test("reads in Russian in the chat and on the admin screens; HTTP errors keep their status", async ({
    page,
  }) => {
    await openChats(page, shared());
    await page.route("**/api/chat", (route) => route.abort("internetdisconnected"));
    await composer(page).fill("Привет");
    await composer(page).press("Enter");
    await expect(alert(page)).toHaveText("Ошибка сети: нет связи с сервисом");

    await page.unroute("**/api/chat");
    await page.route("**/api/chat", (route) => route.fulfill({ status: 502, body: "шлюз" }));
    await composer(page).fill("Ещё раз");
    await composer(page).press("Enter");
    await expect(alert(page)).toHaveText("Ошибка сети: HTTP 502: шлюз");

    // The agent settings dialog and the admin screens show the same words.
    await chatList(page).getByRole("button", { name: /Банк/ }).click();
    await page.getByRole("button", { name: "Настройки чата" }).click();
    await page.route("**/api/settings/test-onec", (route) => route.abort("connectionrefused"));
    await page.getByRole("button", { name: "Проверить 1С" }).click();
    await expect(page.getByRole("dialog")).toContainText("Ошибка сети: нет связи с сервисом");
  });
});

test.describe("Escape", () => {
  test("closes the agent settings panel and each confirmation as «Отмена» would", async ({
    page,
  }) => {
    const backend = shared();
    await openChats(page, backend);
    const deletions: string[] = [];
    page.on("request", (r) => r.method() === "DELETE" && deletions.push(r.url()));

    await page.getByRole("button", { name: "Настройки чата" }).click();
    const panel = page.getByRole("dialog");
    await panel.getByLabel("Системный промпт").fill("не сохранять");
    await page.keyboard.press("Escape");
    await expect(panel).toHaveCount(0);

    await page.getByRole("button", { name: "Очистить чат" }).click();
    await expect(page.getByRole("dialog")).toContainText("Очистить историю этого чата?");
    // Even with the focus on the destructive button, Escape cancels.
    await page.getByRole("dialog").getByRole("button", { name: "Очистить" }).focus();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);

    await rail(page).getByRole("button", { name: "Журнал" }).click();
    await page.getByRole("button", { name: "Очистить" }).click();
    await expect(page.getByRole("dialog")).toContainText("Очистить журнал?");
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);
    expect(deletions).toEqual([]);
  });
});

test.describe("paste", () => {
  test("cells with their picture paste as text; a lone picture or copied files are staged", async ({
    page,
  }) => {
    await openChats(page, shared());
    let uploads = 0;
    page.on("request", (r) => r.url().endsWith("/api/upload") && uploads++);
    const cells = {
      text: "Дата\tСумма\n01.03\t125 400,00\n",
      html: "<table><tr><td>Дата</td><td>Сумма</td></tr></table>",
      pictures: 1,
    };
    expect(await paste(page, cells)).toBe(true);
    expect(await paste(page, { text: "   ", pictures: 1 })).toBe(false);
    await expect(staged(page)).toHaveCount(1);
    // A file manager's copy names the files as addresses (and often as text) beside them.
    const copied = { text: "/home/user/Акт.png", uris: "file:///home/user/Акт.png", pictures: 2 };
    expect(await paste(page, copied)).toBe(false);
    await expect(staged(page)).toHaveCount(3);
    expect(uploads).toBe(3);
    await expect(composer(page)).toHaveValue("");
  });
});

test.describe("the dark theme", () => {
  test("native controls follow the theme, the drop-down lists of Settings and Journal included", async ({
    page,
  }) => {
    await openWithToken(page, shared());
    const theme = rail(page).getByRole("button", { name: "Сменить тему" });
    for (const [screen, heading] of [
      ["Настройки", "Настройки"],
      ["Журнал", "Журнал"],
    ]) {
      await rail(page).getByRole("button", { name: screen }).click();
      await expect(page.getByRole("heading", { name: heading })).toBeVisible();
      for (const scheme of ["dark", "light"]) {
        if ((await page.locator("html").getAttribute("data-theme")) !== scheme) await theme.click();
        await expect(page.locator("html")).toHaveAttribute("data-theme", scheme);
        expect(await computed(page, "select", "color-scheme")).toBe(scheme);
      }
    }
  });
});

test.describe("drafts", () => {
  test("each conversation keeps its unsent text across switches and a reload; sending clears it", async ({
    page,
  }) => {
    await openChats(page, shared());
    const open = (name: RegExp) => chatList(page).getByRole("button", { name }).click();
    await composer(page).fill("Черновик для Kelva");
    await open(/Банк/);
    await expect(composer(page)).toHaveValue("");
    await composer(page).fill("Выписка за\nмарт");
    await open(/Kelva AI/);
    await expect(composer(page)).toHaveValue("Черновик для Kelva");

    await page.reload();
    await expect(composer(page)).toHaveValue("Черновик для Kelva");
    await open(/Банк/);
    await expect(composer(page)).toHaveValue("Выписка за\nмарт");
    // The draft is back before the history; the composer takes Enter once that is in.
    await expect(composer(page)).toBeEnabled();
    await composer(page).press("Enter");
    await expect(composer(page)).toHaveValue("");
    await page.reload();
    await open(/Банк/);
    await expect(composer(page)).toHaveValue("");
    await open(/Kelva AI/);
    await expect(composer(page)).toHaveValue("Черновик для Kelva");
    const stored = await page.evaluate(() => localStorage.getItem("kelva_drafts"));
    expect(JSON.parse(stored ?? "[]")).toEqual([["main:__head__", "Черновик для Kelva"]]);
  });
});

test.describe("the focus", () => {
  test("is back in the composer after a reply or its error, a choice of chat or base, and a dialog", async ({
    page,
    startBackend,
  }) => {
    // A backend of its own: the test switches the active base.
    await openChats(page, await startBackend());
    await expect(composer(page)).toBeFocused();

    // Typing goes on without a click after each reply, and after an error.
    await page.keyboard.type("Привет");
    await page.keyboard.press("Enter");
    await expect(messages(page)).toHaveCount(2);
    await expect(composer(page)).toBeFocused();
    await page.route("**/api/chat", (route) => route.abort("internetdisconnected"));
    await page.keyboard.type("Не дойдёт");
    await page.keyboard.press("Enter");
    await expect(alert(page)).toBeVisible();
    await expect(composer(page)).toBeFocused();
    await page.unroute("**/api/chat");

    await chatList(page).getByRole("button", { name: /Банк/ }).click();
    await expect(header(page)).toContainText("Банк");
    await expect(composer(page)).toBeFocused();

    await page.getByRole("button", { name: /^База 1С/ }).click();
    await page.getByRole("menuitemradio", { name: "Старая база" }).click();
    await expect(page.getByRole("button", { name: /^База 1С/ })).toContainText("Старая база");
    await expect(composer(page)).toBeFocused();

    await page.getByRole("button", { name: "Настройки чата" }).click();
    await expect(page.getByRole("dialog")).toBeVisible();
    await page.getByRole("button", { name: "Закрыть" }).click();
    await expect(composer(page)).toBeFocused();
    await page.getByRole("button", { name: "Очистить чат" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Отмена" }).click();
    await expect(composer(page)).toBeFocused();

    // A field the user chose keeps the focus when a reply comes.
    const held = gate();
    await page.route("**/api/chat", async (route) => {
      await held.passed;
      await route.continue();
    });
    await page.keyboard.type("Медленно");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+f");
    const find = page.getByRole("searchbox", { name: "Найти в чате" });
    await expect(find).toBeFocused();
    held.open();
    await expect(header(page)).toContainText("онлайн");
    await expect(find).toBeFocused();
  });

  test("one click on another chat opens it while a reply is awaited", async ({ page }) => {
    await openChats(page, shared());
    const held = gate();
    await page.route("**/api/chat", async (route) => {
      await held.passed;
      await route.continue().catch(() => {});
    });
    await composer(page).fill("Привет, медленно");
    await composer(page).press("Enter");
    await expect(header(page)).toContainText("печатает…");
    // A real pointer: it moves onto the entry, presses and releases once.
    const entry = chatList(page).getByRole("button", { name: /Банк/ });
    const box = await entry.boundingBox();
    if (!box) throw new Error("the chat entry is not drawn");
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
    await page.mouse.down();
    await page.mouse.up();
    await expect(header(page)).toContainText("Банк");
    await expect(header(page)).toContainText("онлайн");
    await expect(composer(page)).toBeFocused();
    held.open();
  });
});

test.describe("a failed message", () => {
  test("«Повторить» sends the same text with the same files once; a confirmation is never offered", async ({
    page,
    startBackend,
  }) => {
    await openChats(page, await startBackend());
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Прикрепить файл" }).click();
    await (await chooser).setFiles({
      name: "Сверка.csv",
      mimeType: "text/csv",
      buffer: Buffer.from("дата;сумма\n"),
    });
    await expect(staged(page)).toHaveCount(1);

    const sent: unknown[] = [];
    let cut = true;
    await page.route("**/api/chat", (route) => {
      sent.push(route.request().postDataJSON());
      return cut ? route.abort("internetdisconnected") : route.continue();
    });
    await composer(page).fill("Сверь с файлом");
    await composer(page).press("Enter");
    await expect(alert(page)).toContainText("Ошибка сети: нет связи с сервисом");
    await expect(messages(page)).toHaveCount(1);
    // The file waits with the message until it is delivered.
    await expect(staged(page)).toHaveCount(1);

    cut = false;
    await page.getByRole("button", { name: "Повторить" }).click();
    await expect(messages(page)).toHaveCount(2);
    await expect(messages(page).first()).toContainText("Сверь с файлом");
    await expect(messages(page).first()).toContainText("Сверка.csv");
    await expect(alert(page)).toHaveCount(0);
    await expect(staged(page)).toHaveCount(0);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect((sent[0] as { file_ids: string[] }).file_ids).toHaveLength(1);

    // A confirmation that fails is not offered again: a posting must not repeat by accident.
    await composer(page).fill("Проведи платежи поставщикам");
    await composer(page).press("Enter");
    await expect(messages(page)).toHaveCount(4);
    await page.route("**/api/chat/confirm", (route) => route.abort("internetdisconnected"));
    await messages(page).last().getByRole("button", { name: "Провести" }).click();
    await expect(alert(page)).toContainText("Ошибка сети: нет связи с сервисом");
    await expect(page.getByRole("button", { name: "Повторить" })).toHaveCount(0);
  });
});
