// The conversation pane as the browser tests drive it: its parts, opening the chats section and
// one exchange of a message and its reply.
import type { Page } from "@playwright/test";
import { type Backend, expect, openWithToken } from "./fixtures";

export const composer = (page: Page) => page.getByPlaceholder("Напишите сообщение…");
export const items = (page: Page) => page.getByTestId("message");
/** The chips of staged files (one remove button each). */
export const staged = (page: Page) => page.getByRole("button", { name: "Убрать файл" });

/** Opens the chats section and waits until the pane belongs to the active 1С base. */
export async function openChats(page: Page, backend: Backend) {
  await openWithToken(page, backend);
  await expect(page.getByRole("button", { name: /^База 1С/ })).toContainText("Бухгалтерия");
}

/** Sends a message with Enter and waits until its reply is drawn and the pane is idle. */
export async function exchange(page: Page, text: string) {
  const count = await items(page).count();
  await composer(page).fill(text);
  await composer(page).press("Enter");
  await expect(items(page)).toHaveCount(count + 2);
  await expect(page.locator("header")).toContainText("онлайн");
}

/**
 * Dispatches a paste of the given clipboard content on the composer; true when the page left
 * it to the field (text), false when it took it (files to attach).
 */
export function paste(
  page: Page,
  content: { text?: string; html?: string; uris?: string; pictures?: number },
) {
  return composer(page).evaluate((field, content) => {
    const transfer = new DataTransfer();
    if (content.text) transfer.setData("text/plain", content.text);
    if (content.html) transfer.setData("text/html", content.html);
    if (content.uris) transfer.setData("text/uri-list", content.uris);
    for (let i = 0; i < (content.pictures ?? 0); i++) {
      transfer.items.add(new File([`png ${i}`], `image${i}.png`, { type: "image/png" }));
    }
    const event = new ClipboardEvent("paste", {
      clipboardData: transfer,
      bubbles: true,
      cancelable: true,
    });
    return field.dispatchEvent(event);
  }, content);
}
