import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installShell, removeShell } from "../api/testing";
import {
  CONFIRMATION_NOTE,
  NOTIFY_KEY,
  notificationBody,
  signalReply,
  useReplyNotifications,
} from "./replySign";
import type { ChatMessage } from "./types";

const reply = (text: string, blocks: ChatMessage["blocks"] = []): ChatMessage => ({
  role: "assistant",
  text,
  time: "10:00",
  blocks,
  onec: false,
  fromHistory: false,
});

/** A stand-in for the page's Notification API: what was shown, and the permission it holds. */
function fakeNotifications(permission: NotificationPermission, answer = permission) {
  const shown: { title: string; body?: string }[] = [];
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn(async () => {
      FakeNotification.permission = answer;
      return answer;
    });
    onclick: (() => void) | null = null;
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body });
    }
  }
  vi.stubGlobal("Notification", FakeNotification);
  return { shown, api: FakeNotification };
}

function windowIs(inFront: boolean) {
  vi.spyOn(document, "hasFocus").mockReturnValue(inFront);
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeShell();
});

describe("the notification's text", () => {
  test.each([
    [
      "the first line that holds anything",
      "\n  Нашёл 3 поступления  \nподробнее ниже",
      [],
      "Нашёл 3 поступления",
    ],
    ["past a code fence's opening", "```json\n{}\n```", [], "{}"],
    [
      "with a word on the posting that waits",
      "Документы готовы.",
      [{ type: "confirmation_request" }],
      `Документы готовы.\n${CONFIRMATION_NOTE}`,
    ],
    [
      "the word alone when the reply has no text",
      "",
      [{ type: "confirmation_request" }],
      CONFIRMATION_NOTE,
    ],
    ["cut to a line or two", "а".repeat(300), [], `${"а".repeat(119)}…`],
  ] as const)("%s", (_, text, blocks, body) => {
    expect(notificationBody(reply(text, [...blocks]))).toBe(body);
  });
});

describe("a reply that lands", () => {
  test("while the window is in front asks for nothing", () => {
    const invoke = installShell(() => null);
    const { shown } = fakeNotifications("granted");
    window.localStorage.setItem(NOTIFY_KEY, "1");
    windowIs(true);
    signalReply("Kelva AI", reply("Готово"));
    expect(invoke).not.toHaveBeenCalled();
    expect(shown).toEqual([]);
  });

  test("behind other windows asks the shell for attention, and notifies only when switched on", () => {
    const invoke = installShell(() => null);
    const { shown } = fakeNotifications("granted");
    windowIs(false);
    signalReply("Банк", reply("Выписка загружена"));
    expect(invoke).toHaveBeenCalledWith("request_attention");
    expect(shown).toEqual([]);

    window.localStorage.setItem(NOTIFY_KEY, "1");
    signalReply("Банк", reply("Выписка загружена"));
    expect(shown).toEqual([{ title: "Банк", body: "Выписка загружена" }]);
  });

  test("switched on but without the permission shows nothing, in a plain browser too", () => {
    const { shown } = fakeNotifications("denied");
    window.localStorage.setItem(NOTIFY_KEY, "1");
    windowIs(false);
    expect(() => signalReply("Банк", reply("Готово"))).not.toThrow();
    expect(shown).toEqual([]);
  });
});

describe("the switch", () => {
  test.each([
    ["granted", true, "1"],
    ["denied", false, "0"],
  ] as const)("asks for the permission once; %s leaves it on: %s", async (answer, on, stored) => {
    const { api } = fakeNotifications("default", answer);
    const { result } = renderHook(() => useReplyNotifications());
    expect(result.current.on).toBe(false);
    await act(async () => result.current.toggle());
    expect(api.requestPermission).toHaveBeenCalledTimes(1);
    expect(result.current.on).toBe(on);
    expect(window.localStorage.getItem(NOTIFY_KEY)).toBe(stored);
  });

  test("goes off and on again without asking once the permission is there", async () => {
    const { api } = fakeNotifications("granted");
    window.localStorage.setItem(NOTIFY_KEY, "1");
    const { result } = renderHook(() => useReplyNotifications());
    expect(result.current.on).toBe(true);
    await act(async () => result.current.toggle());
    expect(result.current.on).toBe(false);
    await act(async () => result.current.toggle());
    expect(result.current.on).toBe(true);
    expect(api.requestPermission).not.toHaveBeenCalled();
  });
});
