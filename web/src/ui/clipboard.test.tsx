import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test, vi } from "vitest";
import { COPIED_MS, CopyButton } from "./CopyButton";
import { copyToClipboard } from "./clipboard";

afterEach(() => {
  Reflect.deleteProperty(navigator, "clipboard");
  Reflect.deleteProperty(document, "execCommand");
  Reflect.deleteProperty(globalThis, "ClipboardItem");
  vi.useRealTimers();
});

function clipboardApi(refuse = false) {
  const written: Record<string, string>[] = [];
  const write = vi.fn(async (items: { types: Record<string, Blob> }[]) => {
    if (refuse) throw new Error("NotAllowedError");
    for (const item of items) {
      const entry: Record<string, string> = {};
      for (const [type, blob] of Object.entries(item.types)) entry[type] = await blob.text();
      written.push(entry);
    }
  });
  const writeText = vi.fn(async (text: string) => {
    if (refuse) throw new Error("NotAllowedError");
    written.push({ "text/plain": text });
  });
  Object.defineProperty(navigator, "clipboard", {
    value: { write, writeText },
    configurable: true,
  });
  Object.defineProperty(globalThis, "ClipboardItem", {
    value: class {
      constructor(readonly types: Record<string, Blob>) {}
    },
    configurable: true,
  });
  return { written, write, writeText };
}

/** The copy command as a browser runs it: a copy event whose data a handler may set. */
function copyCommand(allowed: boolean) {
  const data: Record<string, string> = {};
  const execCommand = vi.fn(() => {
    if (!allowed) return false;
    const event = new Event("copy", { cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, "clipboardData", {
      value: { setData: (type: string, value: string) => (data[type] = value) },
    });
    document.dispatchEvent(event);
    return true;
  });
  Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
  return { data, execCommand };
}

describe("copyToClipboard", () => {
  test("text with markup goes as one item of both types; plain text as text", async () => {
    const { written } = clipboardApi();
    await copyToClipboard({ text: "a\tb", html: "<table></table>" });
    await copyToClipboard("plain");
    expect(written).toEqual([
      { "text/plain": "a\tb", "text/html": "<table></table>" },
      { "text/plain": "plain" },
    ]);
  });

  test.each([
    ["a refusing clipboard API", true],
    ["no clipboard API", false],
  ])("with %s the copy command carries both types", async (_, api) => {
    if (api) clipboardApi(true);
    const { data } = copyCommand(true);
    await copyToClipboard({ text: "a\tb", html: "<table></table>" });
    expect(data).toEqual({ "text/plain": "a\tb", "text/html": "<table></table>" });
    expect(document.querySelector("textarea")).toBeNull();
  });

  test("rejects when every way is refused", async () => {
    clipboardApi(true);
    copyCommand(false);
    await expect(copyToClipboard("x")).rejects.toThrow();
  });
});

describe("CopyButton", () => {
  test("says Скопировано for a moment, then nothing", async () => {
    const { written } = clipboardApi();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render(<CopyButton label="Копировать" content={() => "текст"} />);
    await act(async () => screen.getByRole("button", { name: "Копировать" }).click());
    expect(written).toEqual([{ "text/plain": "текст" }]);
    expect(screen.getByRole("status").textContent).toBe("Скопировано");
    await act(async () => vi.advanceTimersByTime(COPIED_MS));
    expect(screen.getByRole("status").textContent).toBe("");
  });

  test("says so when the copy was refused", async () => {
    clipboardApi(true);
    copyCommand(false);
    render(<CopyButton label="Копировать код" content={() => "x"} />);
    await userEvent.click(screen.getByRole("button", { name: "Копировать код" }));
    expect(screen.getByRole("status").textContent).toBe("Не удалось скопировать");
  });
});
