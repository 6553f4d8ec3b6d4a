import { describe, expect, test } from "vitest";
import type { ChatMessage } from "../types";
import { listItems } from "./items";

const messages: ChatMessage[] = ["a", "b", "c", "d"].map((text) => ({
  role: "user",
  text,
  time: "",
  onec: false,
  fromHistory: true,
}));
const days = new Map([
  [0, "03 марта"],
  [2, "04 марта"],
]);
const shown = (from?: number, to?: number) =>
  listItems(messages, days, from, to).map((i) =>
    i.kind === "day" ? `${i.key}:[${i.label}]` : `${i.key}:${i.message.text}`,
  );

describe("listItems", () => {
  test.each([
    [
      "the whole list",
      undefined,
      undefined,
      ["sep-0:[03 марта]", "msg-0:a", "msg-1:b", "sep-2:[04 марта]", "msg-2:c", "msg-3:d"],
    ],
    // A slice starting on a day's first message carries that day's label; one starting
    // inside a day has none, its label being drawn with the slice before.
    ["a slice from a day's first message", 2, 4, ["sep-2:[04 марта]", "msg-2:c", "msg-3:d"]],
    ["a slice from inside a day", 1, 3, ["msg-1:b", "sep-2:[04 марта]", "msg-2:c"]],
    ["an empty slice", 2, 2, []],
  ])("%s", (_, from, to, items) => {
    expect(shown(from, to)).toEqual(items);
  });
});
