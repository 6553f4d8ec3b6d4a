// @vitest-environment node
import { describe, expect, test } from "vitest";
import { buildContext, CONTEXT_LIMIT, fromHistory } from "./conversation";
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

describe("fromHistory", () => {
  test("a stored entry becomes a message marked as history", () => {
    const { message: m, moment } = fromHistory({
      role: "assistant",
      text: "Готово",
      created_at: "nonsense",
      executed_by: "Бухгалтер",
      blocks: [{ type: "status_banner", text: "ok" }, null, "junk"],
      onec_posted: true,
    });
    expect(moment).toBeNull();
    expect(m).toEqual({
      role: "assistant",
      text: "Готово",
      time: "",
      executedBy: "Бухгалтер",
      blocks: [{ type: "status_banner", text: "ok" }],
      onec: true,
      fromHistory: true,
    });
  });

  test("attached files are read as name and size", () => {
    const { message: m } = fromHistory({
      role: "user",
      text: "вот",
      file_names: [{ filename: "a.xlsx", size: 2048 }, { filename: "b.pdf" }, "c.txt"],
    });
    expect(m.files).toEqual([
      { filename: "a.xlsx", size: 2048 },
      { filename: "b.pdf", size: undefined },
      { filename: "c.txt" },
    ]);
  });
});
