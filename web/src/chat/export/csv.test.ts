import { describe, expect, test } from "vitest";
import { tableModel } from "../reply/tableModel";
import { sheetToCsv } from "./csv";
import { sheetOf } from "./sheet";

const csvOf = (rows: unknown, total?: unknown, columns?: unknown) =>
  sheetToCsv(sheetOf(tableModel(columns, rows, total)));

const row = (fields: Record<string, string>) => ({
  date: "05.03.2024",
  name: "ООО «Альфа»",
  purpose: "Оплата",
  amount: "1 000,00",
  status: "Проведён",
  ...fields,
});

describe("sheetToCsv", () => {
  test("a byte-order mark, ';' between fields, decimal comma, CRLF after every line", () => {
    expect(csvOf([row({})], { count: 1, amount: "1 000,00", currency: "сом" })).toBe(
      "\ufeffДата;Контрагент;Назначение;Сумма;Статус\r\n" +
        "05.03.2024;ООО «Альфа»;Оплата;1000,00;Проведён\r\n" +
        "Итого · 1;;;1000,00;сом\r\n",
    );
  });

  test.each([
    ["a ';' inside a field", { purpose: "НДС; без НДС" }, '"НДС; без НДС"'],
    ["quotes, doubled", { purpose: 'Договор "Поставка"' }, '"Договор ""Поставка"""'],
    ["a line break, kept", { purpose: "строка 1\r\nстрока 2" }, '"строка 1\r\nстрока 2"'],
    ["a formula, kept text", { purpose: "=HYPERLINK(1)" }, "'=HYPERLINK(1)"],
    ["'@' and '+' likewise", { purpose: "@SUM(A1)" }, "'@SUM(A1)"],
    ["a guarded formula that also needs quotes", { purpose: '=A1;"x"' }, '"\'=A1;""x"""'],
    ["a comma of its own needs no quotes", { purpose: "Иванов, Петров" }, "Иванов, Петров"],
  ])("%s", (_, fields, expected) => {
    const line = csvOf([row(fields)])
      .split("\r\n")
      .slice(1, -1)
      .join("\r\n");
    expect(line).toBe(`05.03.2024;ООО «Альфа»;${expected};1000,00;Проведён`);
  });

  test.each([
    ["-12 500,00", "-12500,00"],
    ["12\u202f500,5", "12500,5"],
    ["45000,00", "45000,00"],
    // No number: text, guarded where it could run.
    ["-", "'-"],
    ["1 000.50", "1 000.50"],
    ["", ""],
  ])("the amount %j is written %j", (amount, expected) => {
    expect(
      csvOf([row({ amount })])
        .split("\r\n")[1]
        .split(";")[3],
    ).toBe(expected);
  });

  test("an empty table is its header line alone", () => {
    expect(csvOf(undefined, undefined, [])).toBe("\ufeff\r\n");
    expect(csvOf([], undefined, ["Дата", "Сумма"])).toBe("\ufeffДата;Сумма\r\n");
  });
});
