// @vitest-environment node
import { describe, expect, test } from "vitest";
import { buildContext, CONTEXT_LIMIT, readHistory } from "./conversation";
import type { ChatMessage } from "./types";

const message = (n: number): ChatMessage => ({
  role: n % 2 ? "user" : "assistant",
  text: `m${n}`,
  time: "",
  onec: false,
  fromHistory: true,
  blocks: [{ type: "code", text: "not sent" }],
});

describe("buildContext", () => {
  test("of 45 messages only the 16th to the 45th go, as role and content alone", () => {
    const messages = Array.from({ length: 45 }, (_, i) => message(i + 1));
    const context = buildContext(messages);
    expect(CONTEXT_LIMIT).toBe(30);
    expect(context).toHaveLength(30);
    expect(context[0]).toEqual({ role: "assistant", content: "m16" });
    expect(context[29]).toEqual({ role: "user", content: "m45" });
  });

  test("a message without text goes without content", () => {
    expect(buildContext([{ ...message(1), text: undefined }])).toEqual([{ role: "user" }]);
  });
});

describe("readHistory", () => {
  test("a stored entry becomes a message marked as history, beside its moment", () => {
    const { messages, moments } = readHistory({
      messages: [
        {
          role: "assistant",
          text: "Готово",
          created_at: "nonsense",
          executed_by: "Бухгалтер",
          blocks: [{ type: "status_banner", text: "ok" }, null, "junk"],
          onec_posted: true,
        },
        { role: "user", text: "А так?", created_at: "2025-12-08T09:05:00Z" },
      ],
    });
    expect(moments).toEqual([null, new Date("2025-12-08T09:05:00Z")]);
    expect(messages[0]).toEqual({
      role: "assistant",
      text: "Готово",
      time: "",
      executedBy: "Бухгалтер",
      blocks: [{ type: "status_banner", text: "ok" }],
      onec: true,
      fromHistory: true,
    });
    expect(messages[1].time).toMatch(/^\d\d:05$/);
  });

  test("attached files are read as name and size", () => {
    const { messages } = readHistory({
      messages: [
        {
          role: "user",
          text: "вот",
          file_names: [{ filename: "a.xlsx", size: 2048 }, { filename: "b.pdf" }, "c.txt"],
        },
      ],
    });
    expect(messages[0].files).toEqual([
      { filename: "a.xlsx", size: 2048 },
      { filename: "b.pdf", size: undefined },
      { filename: "c.txt" },
    ]);
  });

  test.each([
    ["no record", null],
    ["no list of messages", { messages: { role: "user" } }],
  ])("an answer with %s holds no message", (_, answer) => {
    expect(readHistory(answer)).toEqual({ messages: [], moments: [] });
  });

  test("entries that are no records are passed over, the others keep their order", () => {
    const { messages, moments } = readHistory({
      messages: [
        null,
        { role: "user", text: "один" },
        "два",
        [3],
        { role: "user", text: "четыре" },
      ],
    });
    expect(messages.map((m) => m.text)).toEqual(["один", "четыре"]);
    expect(moments).toEqual([null, null]);
  });
});
