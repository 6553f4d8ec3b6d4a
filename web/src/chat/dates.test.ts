// @vitest-environment node
// A fixed zone east of UTC, so that local and UTC days differ in the evening.
process.env.TZ = "Europe/Moscow";

import { describe, expect, test } from "vitest";
import { clockTime, dayLabel, groupByDay, parseTimestamp, regroupByDay } from "./dates";
import { listItems } from "./list/items";
import type { ChatMessage } from "./types";

const NOW = new Date("2024-06-14T09:00:00+03:00");
const msg = (text: string): ChatMessage => ({
  role: "user",
  text,
  time: "",
  onec: false,
  fromHistory: true,
});
/** The list as drawn: each day's label in brackets in front of its messages. */
const grouped = (messages: ChatMessage[], moments: (Date | null)[], now: Date) =>
  listItems(messages, groupByDay(moments, now));
const labelsOf = (items: ReturnType<typeof listItems>) =>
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
    expect(grouped([], [], NOW)).toEqual([]);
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
    const items = grouped(messages, moments, NOW);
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
    expect(labelsOf(grouped([msg("a"), msg("b")], moments, NOW))).toEqual([
      "[14 июня]",
      "a",
      "[Сегодня · 14 июня]",
      "b",
    ]);
  });
});

test("days that summer time makes 23 or 25 hours long are each one day", () => {
  const zone = process.env.TZ;
  process.env.TZ = "Europe/Berlin";
  try {
    const moments = [
      "2024-03-30T23:30:00+01:00",
      "2024-03-31T00:30:00+01:00",
      "2024-03-31T23:30:00+02:00",
      "2024-04-01T00:10:00+02:00",
      "2024-10-26T23:50:00+02:00",
      "2024-10-27T00:10:00+02:00",
      "2024-10-27T23:50:00+01:00",
      "2024-10-28T00:10:00+01:00",
    ].map(parseTimestamp);
    const messages = ["a", "b", "c", "d", "e", "f", "g", "h"].map(msg);
    expect(labelsOf(grouped(messages, moments, NOW))).toEqual([
      "[30 марта]",
      "a",
      "[31 марта]",
      "b",
      "c",
      "[01 апреля]",
      "d",
      "[26 октября]",
      "e",
      "[27 октября]",
      "f",
      "g",
      "[28 октября]",
      "h",
    ]);
  } finally {
    process.env.TZ = zone;
  }
});

describe("regroupByDay", () => {
  const at = (text: string) => parseTimestamp(text);
  const base = ["a", "b", "c"].map(msg);
  const baseMoments = [
    at("2024-03-03T10:00:00+03:00"),
    at("2024-03-04T10:00:00+03:00"),
    at("2024-06-14T08:00:00+03:00"),
  ];
  const edited = { ...base[1], confirmResolved: true };
  const TOMORROW = new Date("2024-06-15T09:00:00+03:00");
  // Each case: the list after the change and the moment it is grouped at.
  test.each([
    ["a message appended today", [...base, msg("d")], [...baseMoments, NOW], NOW],
    ["a message of a new day appended", [...base, msg("d")], [...baseMoments, TOMORROW], NOW],
    ["a message without a moment appended", [...base, msg("d")], [...baseMoments, null], NOW],
    ["a message changed in the middle", [base[0], edited, base[2]], baseMoments, NOW],
    ["the list cleared", [], [], NOW],
    ["the same list grouped on the next day", base, baseMoments, TOMORROW],
  ])("%s gives what grouping anew gives", (_, messages, moments, now) => {
    const previous = regroupByDay(null, base, baseMoments, NOW);
    const next = regroupByDay(previous, messages, moments, now);
    expect(next.messages).toBe(messages);
    expect(next.days).toEqual(groupByDay(moments, now));
  });

  test("an appended message keeps the earlier labels and leaves the earlier groups as they were", () => {
    const previous = regroupByDay(null, base, baseMoments, NOW);
    const before = new Map(previous.days);
    const next = regroupByDay(previous, [...base, msg("d")], [...baseMoments, TOMORROW], NOW);
    expect(next.days).toEqual(new Map([...before, [3, "15 июня"]]));
    expect(previous.days).toEqual(before);
  });
});
