// @vitest-environment node
// A fixed zone east of UTC, so that local and UTC days differ in the evening.
process.env.TZ = "Europe/Moscow";

import { describe, expect, test } from "vitest";
import { clockTime, dayLabel, groupByDay, parseTimestamp } from "./dates";
import type { ChatMessage } from "./types";

const NOW = new Date("2024-06-14T09:00:00+03:00");
const msg = (text: string): ChatMessage => ({
  role: "user",
  text,
  time: "",
  onec: false,
  fromHistory: true,
});
const labelsOf = (items: ReturnType<typeof groupByDay>) =>
  items.map((i) => (i.kind === "day" ? `[${i.label}]` : i.message.text));

describe("times and labels", () => {
  test.each([
    ["2024-03-05T09:05:00+03:00", "09:05", "05 марта"],
    // 21:30 UTC is already the next day in Moscow.
    ["2024-03-05T21:30:00Z", "00:30", "06 марта"],
    ["2024-01-01T00:00:00+03:00", "00:00", "01 января"],
    ["2024-12-31T23:59:00+03:00", "23:59", "31 декабря"],
    ["2024-06-14T23:59:00+03:00", "23:59", "Сегодня · 14 июня"],
    // Without a zone designator the moment is UTC, as the backend stores it.
    ["2024-03-05T21:30:00", "00:30", "06 марта"],
    ["2024-03-05 06:05:00.123456", "09:05", "05 марта"],
    ["2025-12-08T09:05:00.123Z", "12:05", "08 декабря"],
  ])("%s → %s, %s", (text, clock, label) => {
    const moment = parseTimestamp(text);
    expect(moment).not.toBeNull();
    expect(clockTime(moment as Date)).toBe(clock);
    expect(dayLabel(moment as Date, NOW)).toBe(label);
  });

  test.each([undefined, "", "   ", "вчера", "2024-13-45T99:00:00Z", 42])(
    "%j is no moment",
    (text) => {
      expect(parseTimestamp(text)).toBeNull();
    },
  );
});

describe("groupByDay", () => {
  test("an empty conversation has no separator", () => {
    expect(groupByDay([], [], NOW)).toEqual([]);
  });

  test("a separator starts each new local day; unknown moments belong to today", () => {
    const messages = ["a", "b", "c", "d", "e"].map(msg);
    const moments = [
      parseTimestamp("2024-03-03T10:00:00+03:00"),
      parseTimestamp("2024-03-03T23:00:00+03:00"),
      parseTimestamp("2024-03-03T21:30:00Z"), // 00:30 on 4 March in Moscow
      null,
      parseTimestamp("2024-06-14T08:00:00+03:00"),
    ];
    const items = groupByDay(messages, moments, NOW);
    expect(labelsOf(items)).toEqual([
      "[03 марта]",
      "a",
      "b",
      "[04 марта]",
      "c",
      "[Сегодня · 14 июня]",
      "d",
      "e",
    ]);
    expect(items.map((i) => i.key)).toEqual([
      "sep-0",
      "msg-0",
      "msg-1",
      "sep-2",
      "msg-2",
      "sep-3",
      "msg-3",
      "msg-4",
    ]);
  });

  test("the same day and month of another year is another day", () => {
    const moments = [
      parseTimestamp("2023-06-14T10:00:00+03:00"),
      parseTimestamp("2024-06-14T08:00:00+03:00"),
    ];
    expect(labelsOf(groupByDay([msg("a"), msg("b")], moments, NOW))).toEqual([
      "[14 июня]",
      "a",
      "[Сегодня · 14 июня]",
      "b",
    ]);
  });
});
