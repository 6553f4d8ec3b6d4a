import { strFromU8, unzipSync } from "fflate";
import { describe, expect, test } from "vitest";
import { tableModel } from "../reply/tableModel";
import { sheetOf } from "./sheet";
import { columnName, sheetToXlsx } from "./xlsx";

const PARTS = [
  "[Content_Types].xml",
  "_rels/.rels",
  "xl/workbook.xml",
  "xl/_rels/workbook.xml.rels",
  "xl/worksheets/sheet1.xml",
  "xl/styles.xml",
  "xl/sharedStrings.xml",
];

/** The workbook's parts, each checked to be well-formed XML. */
function partsOf(rows: unknown, total?: unknown, columns?: unknown): Record<string, Document> {
  const files = unzipSync(sheetToXlsx(sheetOf(tableModel(columns, rows, total))));
  expect(Object.keys(files).sort()).toEqual([...PARTS].sort());
  const parts: Record<string, Document> = {};
  for (const [name, bytes] of Object.entries(files)) {
    const doc = new DOMParser().parseFromString(strFromU8(bytes), "application/xml");
    expect(doc.getElementsByTagName("parsererror"), name).toHaveLength(0);
    parts[name] = doc;
  }
  return parts;
}

/** Each cell of the sheet by reference: its style, type, value, and the text it stands for. */
function cellsOf(parts: Record<string, Document>) {
  const strings = [...parts["xl/sharedStrings.xml"].getElementsByTagName("si")].map(
    (si) => si.textContent ?? "",
  );
  const cells: Record<string, { s: string | null; t: string | null; v: string; text?: string }> =
    {};
  for (const c of parts["xl/worksheets/sheet1.xml"].getElementsByTagName("c")) {
    const v = c.getElementsByTagName("v")[0]?.textContent ?? "";
    const t = c.getAttribute("t");
    cells[c.getAttribute("r") ?? ""] = {
      s: c.getAttribute("s"),
      t,
      v,
      ...(t === "s" ? { text: strings[Number(v)] } : {}),
    };
  }
  return cells;
}

const row = (fields: Record<string, string>) => ({
  date: "05.03.2024",
  name: "ООО «Альфа»",
  purpose: "Оплата",
  amount: "125 400,00",
  status: "Проведён",
  ...fields,
});

describe("sheetToXlsx", () => {
  test("header bold, dates as date serials, amounts as numbers, the total row last and bold", () => {
    const parts = partsOf([row({})], { count: 1, amount: "-1 000,50", currency: "сом" });
    const cells = cellsOf(parts);
    expect(cells.A1).toEqual({ s: "1", t: "s", v: "0", text: "Дата" });
    expect(cells.E1.text).toBe("Статус");
    // 5 March 2024 is day 45356 of the spreadsheet's calendar, shown by the dd.mm.yyyy format.
    expect(cells.A2).toEqual({ s: "2", t: null, v: "45356" });
    expect(cells.B2).toMatchObject({ s: "0", t: "s", text: "ООО «Альфа»" });
    expect(cells.D2).toEqual({ s: "3", t: null, v: "125400" });
    expect(cells.A3).toMatchObject({ s: "1", text: "Итого · 1" });
    expect(cells.D3).toEqual({ s: "5", t: null, v: "-1000.5" });
    expect(cells.E3).toMatchObject({ s: "1", text: "сом" });

    const styles = parts["xl/styles.xml"];
    const formats = [...styles.getElementsByTagName("numFmt")].map((f) =>
      f.getAttribute("formatCode"),
    );
    expect(formats).toEqual(["dd.mm.yyyy"]);
    const xfs = [...styles.getElementsByTagName("cellXfs")[0].getElementsByTagName("xf")];
    const xf = (s: string | null) => xfs[Number(s)];
    expect(xf(cells.A2.s).getAttribute("numFmtId")).toBe("164");
    expect(xf(cells.D2.s).getAttribute("numFmtId")).toBe("4"); // #,##0.00
    expect(xf(cells.A1.s).getAttribute("fontId")).toBe("1");
    expect(styles.getElementsByTagName("font")[1].getElementsByTagName("b")).toHaveLength(1);
  });

  test("the header row is frozen and the columns fit their widest cell", () => {
    const sheet = partsOf([row({ purpose: "Оплата по счёту № 118 от 28.11.2025" })])[
      "xl/worksheets/sheet1.xml"
    ];
    const pane = sheet.getElementsByTagName("pane")[0];
    expect(pane.getAttribute("state")).toBe("frozen");
    expect(pane.getAttribute("ySplit")).toBe("1");
    expect(pane.getAttribute("topLeftCell")).toBe("A2");
    expect(sheet.getElementsByTagName("dimension")[0].getAttribute("ref")).toBe("A1:E2");
    const widths = [...sheet.getElementsByTagName("col")].map((c) =>
      Number(c.getAttribute("width")),
    );
    // Each with 2 spare: the date's 10 characters, the name's 11, the purpose's 35, the amount
    // "125 400,00" 10, and the status at the least width of 8.
    expect(widths).toEqual([12, 13, 37, 12, 10]);
  });

  test.each([
    ["a formula", '=HYPERLINK("http://x")'],
    ["a plus", "+7 700 000"],
    ["an at sign", "@SUM(A1)"],
    ["a minus", "-скидка"],
  ])("text starting with %s is a string cell, never a formula", (_, purpose) => {
    const parts = partsOf([row({ purpose })]);
    expect(cellsOf(parts).C2).toMatchObject({ t: "s", text: purpose });
    expect(parts["xl/worksheets/sheet1.xml"].getElementsByTagName("f")).toHaveLength(0);
  });

  test("line breaks are kept, in a cell that wraps", () => {
    const parts = partsOf([row({ purpose: "строка 1\r\nстрока 2\nстрока 3" })]);
    const cell = cellsOf(parts).C2;
    expect(cell.text).toBe("строка 1\nстрока 2\nстрока 3");
    const rows = [...parts["xl/worksheets/sheet1.xml"].getElementsByTagName("row")];
    expect(rows.map((r) => r.getAttribute("ht"))).toEqual([null, "45"]);
    const xfs = parts["xl/styles.xml"]
      .getElementsByTagName("cellXfs")[0]
      .getElementsByTagName("xf");
    const alignment = xfs[Number(cell.s)].getElementsByTagName("alignment")[0];
    expect(alignment.getAttribute("wrapText")).toBe("1");
  });

  test("markup characters are escaped and characters XML cannot hold are dropped", () => {
    const cells = cellsOf(partsOf([row({ name: 'A & B <"C">', purpose: "x\u0001y\u000bz" })]));
    expect(cells.B2.text).toBe('A & B <"C">');
    expect(cells.C2.text).toBe("xyz");
  });

  test.each([
    ["31.02.2024", "a day that does not exist"],
    ["вчера", "a word"],
    ["15.01.1900", "a day before the calendar counts true"],
  ])("the date %j (%s) stays text", (date) => {
    expect(cellsOf(partsOf([row({ date })])).A2).toMatchObject({ t: "s", text: date });
  });

  test.each([
    ["—", "—"],
    ["1 000.50", "1 000.50"],
  ])("the amount %j is no number and stays text", (amount, text) => {
    expect(cellsOf(partsOf([row({ amount })])).D2).toMatchObject({ t: "s", text });
  });

  test("an empty table opens as a sheet with its header, or with nothing at all", () => {
    expect(Object.keys(cellsOf(partsOf(undefined)))).toEqual(["A1", "B1", "C1", "D1", "E1"]);
    const bare = partsOf(undefined, undefined, []);
    expect(cellsOf(bare)).toEqual({});
    const sheet = bare["xl/worksheets/sheet1.xml"];
    expect(sheet.getElementsByTagName("dimension")[0].getAttribute("ref")).toBe("A1");
    expect(sheet.getElementsByTagName("cols")).toHaveLength(0);
  });
});

test.each([
  [0, "A"],
  [25, "Z"],
  [26, "AA"],
  [51, "AZ"],
  [701, "ZZ"],
  [702, "AAA"],
])("column %i is %s", (index, name) => {
  expect(columnName(index)).toBe(name);
});
