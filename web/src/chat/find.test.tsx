import { render } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { findHits, findTexts, foldText, matchRanges } from "./find";
import { MessageItem } from "./list/MessageItem";
import type { ChatMessage } from "./types";

const reply: ChatMessage = {
  role: "assistant",
  text: "Ёлки: выписка загружена.\n```sql\nВЫБРАТЬ Ёлка\n```\nКонец.",
  time: "10:00",
  executedBy: "Банк",
  onec: false,
  fromHistory: true,
  blocks: [
    { type: "status_banner", tone: "success", text: "Успех: загружено" },
    {
      type: "operations_table",
      rows: [
        {
          date: "01.03",
          name: "ООО Ёлка",
          purpose: "Оплата за ёлки",
          amount: "1 000,00",
          status: "Проведён",
        },
      ],
      total: { label: "Итого", count: 1, amount: "1 000,00", currency: "сом" },
    },
    {
      type: "entity_card",
      title: "Контрагент",
      name: "ООО Ёлка",
      subtitle: "ИНН 123",
      nav_ref: "e1cib/x",
    },
    { type: "confirmation_request", title: "Провести ёлки?", count: 1 },
    { type: "code", text: "елка = 1" },
  ],
};

const user: ChatMessage = {
  role: "user",
  text: "Где ЕЛКА?",
  time: "09:59",
  onec: false,
  fromHistory: true,
};

test("case and ё are folded alike", () => {
  expect(foldText("ЁЛКА Ёж ёлка")).toBe("елка еж елка");
});

describe("findHits", () => {
  test("counts every match of every message in order, blocks included", () => {
    const hits = findHits([user, reply], "ЕЛК");
    expect(hits.filter((h) => h.message === 0)).toEqual([{ message: 0, nth: 0 }]);
    // Text (2), table row name and purpose (2), card name (1), code (1); not the confirmation.
    expect(hits.filter((h) => h.message === 1)).toHaveLength(6);
    expect(hits.at(-1)).toEqual({ message: 1, nth: 5 });
  });

  test.each(["", "   "])("a blank query %j finds nothing", (query) => {
    expect(findHits([user, reply], query)).toEqual([]);
  });

  test("matches are counted apart: «оо» is twice in «оооо», not three times", () => {
    const hits = findHits([{ ...user, text: "оооо" }], "ОО");
    expect(hits).toEqual([
      { message: 0, nth: 0 },
      { message: 0, nth: 1 },
    ]);
  });

  test.each([
    // "İ" lowers to two letters: the positions after it would miss the page's text.
    ["İо", "о", [[1, 2]]],
    ["İstanbul", "ist", [[0, 3]]],
    // "Σ" lowers by its neighbours, to "ς" at a word's end: it must fold alike everywhere.
    ["aΣ", "Σ", [[1, 2]]],
    [
      "ΑΣ Σ",
      "σ",
      [
        [1, 2],
        [3, 4],
      ],
    ],
  ])("%j searched for %j marks the right letters", (text, query, expected) => {
    const message = document.createElement("div");
    const paragraph = message.appendChild(document.createElement("p"));
    paragraph.setAttribute("data-find", "");
    paragraph.textContent = text;
    const ranges = matchRanges(message, query).map((r) => [r.startOffset, r.endOffset]);
    expect(ranges).toEqual(expected);
    expect(findHits([{ ...user, text }], query)).toHaveLength(expected.length);
  });

  test("the table total is searched as drawn", () => {
    expect(findTexts(reply)).toContain("1 000,00 сом");
    expect(findHits([reply], "000,00 сом")).toHaveLength(1);
  });
});

test.each(["елк", "а", "1 000", "открыть", "скопировано", "10:00", "провести"])(
  "a drawn message has exactly the matches its data has (%j)",
  (query) => {
    for (const message of [user, reply]) {
      const { container } = render(
        <MessageItem
          message={message}
          index={0}
          live={false}
          chatName="Банк"
          canPost
          onPick={() => {}}
          onDecision={() => {}}
        />,
      );
      const drawn = matchRanges(container, query).map((r) => foldText(r.toString()));
      expect(drawn).toHaveLength(findHits([message], query).length);
      for (const text of drawn) expect(text).toBe(foldText(query));
      container.remove();
    }
  },
);
