// The chats section at the sizes people give the window: a small 800×600 window keeps a
// table's amount and status in sight, 200 % zoom on a 1280×800 window (a page of 640×400)
// clips no control, and a wide window keeps the message column to a readable width.
import type { Page } from "@playwright/test";
import { violations } from "./axe";
import { exchange, openChats } from "./conversation";
import { backendForFile, chatList, expect, freshConversations, test } from "./fixtures";

const openBackend = backendForFile();
test.beforeEach(() => freshConversations(openBackend(), "main"));

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where an element lies on the page, in CSS pixels. */
async function box(page: Page, selector: string): Promise<Box> {
  const found = await page.locator(selector).first().boundingBox();
  if (!found) throw new Error(`${selector} is not on the page`);
  return {
    left: found.x,
    top: found.y,
    right: found.x + found.width,
    bottom: found.y + found.height,
  };
}

/**
 * The controls that stick out of the window (the page itself never scrolls), and those of the
 * message list that stick out of it sideways (it scrolls only up and down).
 */
function clippedControls(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const list = document.querySelector("[data-testid=messages]");
    const listBox = list?.getBoundingClientRect();
    const clipped: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>(
      "button, input, textarea, select, a[href]",
    )) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue; // not drawn
      const name = el.getAttribute("aria-label") || el.textContent?.trim() || el.tagName;
      // Inside a table that scrolls sideways on its own, a control may wait behind the edge.
      if (el.closest(".overflow-x-auto")) continue;
      if (list?.contains(el) && listBox) {
        if (r.left < listBox.left - 0.5 || r.right > listBox.right + 0.5) clipped.push(name);
        continue;
      }
      if (
        r.left < -0.5 ||
        r.top < -0.5 ||
        r.right > innerWidth + 0.5 ||
        r.bottom > innerHeight + 0.5
      ) {
        clipped.push(name);
      }
    }
    const page = document.scrollingElement;
    if (page && (page.scrollWidth > page.clientWidth || page.scrollHeight > page.clientHeight)) {
      clipped.push("the page itself scrolls");
    }
    return clipped;
  });
}

async function tableHeader(page: Page, label: string): Promise<Box> {
  return box(page, `[data-testid=messages] table th:text-is("${label}")`);
}

/** The box a reply's table scrolls sideways in. */
const TABLE_BOX = "[data-testid=messages] table >> xpath=..";

/** How far the first table can scroll sideways inside its box. */
function sideways(page: Page): Promise<number> {
  return page
    .locator(TABLE_BOX)
    .first()
    .evaluate((el) => el.scrollWidth - el.clientWidth);
}

test.describe("a small window, 800×600", () => {
  test.use({ viewport: { width: 800, height: 600 } });

  test("a table keeps its amount and status in sight; the chat list narrows", async ({ page }) => {
    await openChats(page, openBackend());
    await exchange(page, "Покажи выписку");
    const scroller = await box(page, TABLE_BOX);
    for (const label of ["Сумма", "Статус"]) {
      const cell = await tableHeader(page, label);
      expect(cell.right, label).toBeLessThanOrEqual(scroller.right + 0.5);
    }
    // The purpose gives way: it wraps instead of pushing the table wider than its bubble.
    expect(await sideways(page)).toBe(0);
    const list = await box(page, 'nav[aria-label="Чаты"]');
    expect(list.right - list.left).toBeLessThan(288);
    expect(await clippedControls(page)).toEqual([]);
    expect(await violations(page)).toEqual([]);
  });
});

test.describe("200 % zoom on a 1280×800 window", () => {
  test.use({ viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 });

  test("no control is clipped, and a table scrolls inside itself", async ({ page }) => {
    await openChats(page, openBackend());
    await exchange(page, "Покажи все блоки");
    expect(await clippedControls(page)).toEqual([]);
    // Too narrow for the table here: it scrolls inside its box, and its far end comes in.
    expect(await sideways(page)).toBeGreaterThan(0);
    await page
      .locator(TABLE_BOX)
      .first()
      .evaluate((el) => {
        el.scrollLeft = el.scrollWidth;
      });
    const scroller = await box(page, TABLE_BOX);
    const status = await tableHeader(page, "Статус");
    expect(status.right).toBeLessThanOrEqual(scroller.right + 0.5);
    // The base menu and the other chats stay within reach too.
    await page.getByRole("button", { name: /^База 1С/ }).click();
    await expect(page.getByRole("menu")).toBeVisible();
    expect(await clippedControls(page)).toEqual([]);
    await page.keyboard.press("Escape");
    await chatList(page).getByRole("button", { name: /Банк/ }).click();
    expect(await clippedControls(page)).toEqual([]);
    expect(await violations(page)).toEqual([]);
  });
});

test.describe("a wide window", () => {
  test.use({ viewport: { width: 2560, height: 1440 } });

  test("keeps the message column to a readable width, centred", async ({ page }) => {
    await openChats(page, openBackend());
    await exchange(page, "Покажи выписку");
    const pane = await box(page, "[data-testid=messages]");
    const column = await box(page, "[data-testid=messages] > [data-run]");
    expect(column.right - column.left).toBeLessThanOrEqual(900);
    const margins = [column.left - pane.left, pane.right - column.right];
    expect(Math.abs(margins[0] - margins[1])).toBeLessThan(24);
    const composer = await box(page, 'textarea[placeholder="Напишите сообщение…"]');
    expect(composer.right - composer.left).toBeLessThanOrEqual(900);
  });
});
