import { describe, expect, test } from "vitest";
import { tableModel } from "../reply/tableModel";
import { sheetOf } from "./sheet";

const row = (date: string, amount: string, purpose = "Оплата") => ({
  date,
  name: "ООО «Альфа»",
  purpose,
  amount,
  status: "Проведён",
});

describe("sheetOf", () => {
  test("dates and amounts of the body and the total are typed, everything else is text", () => {
    const sheet = sheetOf(
      tableModel(undefined, [row("05.03.2024", "125 400,00"), row("31.02.2024", "—", "12,50")], {
        count: 2,
        amount: "−1\u00a0000,50",
        currency: "сом",
      }),
    );
    expect(sheet.header.map((c) => c.kind)).toEqual(["text", "text", "text", "text", "text"]);
    expect(sheet.rows[0]).toEqual([
      { kind: "date", text: "05.03.2024", date: { year: 2024, month: 3, day: 5 } },
      { kind: "text", text: "ООО «Альфа»" },
      { kind: "text", text: "Оплата" },
      { kind: "amount", text: "125 400,00", value: 125400, decimal: "125400,00" },
      { kind: "text", text: "Проведён" },
    ]);
    // A bad date and a dash stay as written; a number in another column is no amount.
    expect(sheet.rows[1].map((c) => c.kind)).toEqual(["text", "text", "text", "text", "text"]);
    expect(sheet.total).toEqual([
      { kind: "text", text: "Итого · 2" },
      { kind: "text", text: "" },
      { kind: "text", text: "" },
      { kind: "amount", text: "−1\u00a0000,50", value: -1000.5, decimal: "-1000,50" },
      { kind: "text", text: "сом" },
    ]);
  });

  test("an empty table is its header alone, without a total row", () => {
    const sheet = sheetOf(tableModel(["Дата"], undefined, undefined));
    expect(sheet).toEqual({ header: [{ kind: "text", text: "Дата" }], rows: [] });
  });
});
