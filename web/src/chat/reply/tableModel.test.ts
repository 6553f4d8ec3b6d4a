import { describe, expect, test } from "vitest";
import { replyPlainText } from "./messageText";
import { dateOf, spreadsheetNumber, tableForClipboard, tableModel } from "./tableModel";

describe("spreadsheetNumber", () => {
  test.each([
    ["125 400,00", "125400,00"],
    ["1\u00a0234\u00a0567,89", "1234567,89"],
    ["12\u202f500,00", "12500,00"],
    ["−3 000,00", "-3000,00"],
    ["-15,5", "-15,5"],
    ["0,00", "0,00"],
    ["400", "400"],
    ["45000,00", "45000,00"],
    [" 1 234,5 ", "1234,5"],
    // Not a grouped number: left as the backend wrote it.
    ["512 Б", "512 Б"],
    ["12 34,00", "12 34,00"],
    ["1 000.50", "1 000.50"],
    ["", ""],
    ["—", "—"],
  ])("%j → %j", (text, expected) => {
    expect(spreadsheetNumber(text)).toBe(expected);
  });
});

describe("dateOf", () => {
  test.each([
    ["05.03.2024", { year: 2024, month: 3, day: 5 }],
    ["5.3.2024", { year: 2024, month: 3, day: 5 }],
    ["29.02.2024", { year: 2024, month: 2, day: 29 }],
    ["2024-03-05", { year: 2024, month: 3, day: 5 }],
    [" 31.12.1999 ", { year: 1999, month: 12, day: 31 }],
    // No date that exists, or no date at all: the cell stays text.
    ["29.02.2023", undefined],
    ["31.04.2024", undefined],
    ["00.01.2024", undefined],
    ["01.13.2024", undefined],
    ["05.03.24", undefined],
    ["05.03.2024 10:00", undefined],
    ["вчера", undefined],
    ["", undefined],
  ])("%j", (text, expected) => {
    expect(dateOf(text)).toEqual(expected);
  });
});

const row = (name: string, amount: string, extra: object = {}) => ({
  date: "01.03.2024",
  name,
  purpose: "Оплата",
  amount,
  status: "Проведён",
  ...extra,
});

describe("tableForClipboard", () => {
  test("header, rows and total as tab-separated cells with amounts as numbers", () => {
    const model = tableModel(
      undefined,
      [row("ООО Ромашка", "125 400,00"), row("ИП Петров", "1 000,50")],
      { count: 2, amount: "126 400,50", currency: "сом" },
    );
    const { text, html } = tableForClipboard(model);
    expect(text.split("\n").map((line) => line.split("\t"))).toEqual([
      ["Дата", "Контрагент", "Назначение", "Сумма", "Статус"],
      ["01.03.2024", "ООО Ромашка", "Оплата", "125400,00", "Проведён"],
      ["01.03.2024", "ИП Петров", "Оплата", "1000,50", "Проведён"],
      ["Итого · 2", "", "", "126400,50", "сом"],
    ]);
    expect(html).toBe(
      '<meta charset="utf-8">' +
        "<table><thead><tr><th>Дата</th><th>Контрагент</th><th>Назначение</th><th>Сумма</th><th>Статус</th></tr></thead>" +
        "<tbody><tr><td>01.03.2024</td><td>ООО Ромашка</td><td>Оплата</td><td>125400,00</td><td>Проведён</td></tr>" +
        "<tr><td>01.03.2024</td><td>ИП Петров</td><td>Оплата</td><td>1000,50</td><td>Проведён</td></tr>" +
        "<tr><td>Итого · 2</td><td></td><td></td><td>126400,50</td><td>сом</td></tr></tbody></table>",
    );
  });

  test("texts that would split a cell, run as a formula or break the markup are made harmless", () => {
    const model = tableModel(
      ["<b>Дата</b>"],
      [row('=HYPERLINK("x")', "-", { purpose: "две\tчасти\nстроки", status: "@SUM(A1)" })],
      undefined,
    );
    const { text, html } = tableForClipboard(model);
    expect(text.split("\n").map((line) => line.split("\t"))).toEqual([
      ["<b>Дата</b>"],
      ["01.03.2024", '\'=HYPERLINK("x")', "две части строки", "'-", "'@SUM(A1)"],
    ]);
    expect(html).toContain("<th>&lt;b&gt;Дата&lt;/b&gt;</th>");
    expect(html).toContain("<td>'=HYPERLINK(&quot;x&quot;)</td>");
  });

  test("a text that starts with an apostrophe keeps it: the spreadsheet hides the first one", () => {
    const { text } = tableForClipboard(tableModel(["'+", "'Ромашка'"], [], undefined));
    expect(text).toBe("''+\t''Ромашка'");
  });

  test("a control character is a blank in both forms: the markup would lose a zero byte", () => {
    const model = tableModel(["а\u0000б"], [], { amount: "\u0000", currency: "с\u000bом" });
    const { text, html } = tableForClipboard(model);
    expect(text).toBe("а б\nИтого\t\t\t \tс ом");
    const page = new DOMParser().parseFromString(html, "text/html");
    expect([...page.querySelectorAll("th, td")].map((cell) => cell.textContent)).toEqual(
      text.split(/[\t\n]/),
    );
  });

  test.each([
    ["-2 500,00", "-2500,00"],
    ["-450,00", "-450,00"],
    ["−450,00", "-450,00"],
  ])("the negative amount %j stays a number, not a guarded text", (amount, cell) => {
    const { text } = tableForClipboard(tableModel(undefined, [row("А", amount)], undefined));
    expect(text.split("\n")[1].split("\t")[3]).toBe(cell);
  });
});

test("a reply copied whole: paragraphs, code and each block's text in drawn order", () => {
  const text = replyPlainText({
    role: "assistant",
    text: "Нашёл:\n```sql\nSELECT 1\n```\nГотово.",
    time: "",
    onec: false,
    fromHistory: false,
    blocks: [
      { type: "status_banner", tone: "success", text: "Проведено" },
      { type: "suggestions", items: ["не копируется"] },
      { type: "operations_table", columns: ["Дата"], rows: [], total: { amount: "5,00" } },
      { type: "entity_card", title: "Документ", name: "Счёт 15", nav_ref: "e1cib/x" },
      { type: "code", text: "x = 1" },
    ],
  });
  expect(text).toBe(
    "Нашёл:\n\nSELECT 1\n\nГотово.\n\nПроведено\n\nДата\nИтого\t\t\t5,00\t\n\nДокумент\nСчёт 15\n\nx = 1",
  );
});
