import fc from "fast-check";
import { propertyTarget } from "../../testing/properties";
import {
  AMOUNT_CELL,
  DEFAULT_OPERATION_COLUMNS,
  tableForClipboard,
  tableModel,
} from "./tableModel";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null;
const display = (value: unknown) =>
  typeof value === "string"
    ? value
    : typeof value === "number" && Number.isFinite(value)
      ? String(value)
      : "";

// Cell texts rich in what a spreadsheet or a page would read differently.
const cellText = fc.string({
  unit: fc.constantFrom(
    ..."\t\n\r =+-@'<>&\"; ,1−a".split(""),
    "\u00a0",
    "\u202f",
    "\u0000",
    "\u000b",
    "\u2028",
    "&amp;",
    "</td>",
    "<!--",
  ),
  maxLength: 16,
});
const amount = fc.oneof(
  cellText,
  fc
    .tuple(
      fc.constantFrom("", "-", "−"),
      fc.array(fc.nat(999), { minLength: 1, maxLength: 4 }),
      fc.nat(99),
    )
    .map(
      ([sign, groups, cents]) =>
        `${sign}${groups.map((g, i) => (i ? String(g).padStart(3, "0") : g)).join(" ")},${cents}`,
    ),
);
// A member of the right type or of another: any value, or a number that is none (NaN, ∞).
const loose = <T>(right: fc.Arbitrary<T>) =>
  fc.oneof({ weight: 4, arbitrary: right }, fc.anything(), fc.constantFrom(Number.NaN, -Infinity));
const row = fc.record(
  {
    date: loose(cellText),
    name: loose(cellText),
    purpose: loose(cellText),
    amount: loose(amount),
    status: loose(cellText),
    status_tone: fc.anything(),
  },
  { requiredKeys: [] },
);
const columns = fc.option(loose(fc.array(loose(cellText), { maxLength: 6 })), { nil: undefined });
const rows = loose(fc.array(loose(row), { maxLength: 5 }));
const total = fc.option(
  loose(
    fc.record(
      {
        label: loose(cellText),
        count: loose(fc.nat(20)),
        amount: loose(amount),
        currency: loose(cellText),
      },
      { requiredKeys: [] },
    ),
  ),
  { nil: undefined },
);
/** A table as sent, and the model read from it. */
const table = fc.tuple(columns, rows, total).map(([cols, body, sum]) => ({
  cols,
  body,
  sum,
  model: tableModel(cols, body, sum),
}));

/** The tab-separated text read back as a spreadsheet reads it: lines of cells. */
const readTsv = (text: string) => text.split("\n").map((line) => line.split("\t"));

/** The markup read back by the page's own parser: the texts of each row's cells. */
function readHtml(html: string): string[][] {
  const page = new DOMParser().parseFromString(html, "text/html");
  return [...page.querySelectorAll("tr")].map((tr) =>
    [...tr.querySelectorAll("th, td")].map((cell) => cell.textContent ?? ""),
  );
}

/** A text cell as a spreadsheet shows it: a leading apostrophe only marks it as text. */
const shown = (cell: string) => (cell.startsWith("'") ? cell.slice(1) : cell);
/** What of a text the copy keeps: everything but the breaks, tabs and controls, which become blanks. */
// biome-ignore lint/suspicious/noControlCharactersInRegex: the control characters are the point
const kept = (text: string) => text.replace(/[\u0000-\u001f\u007f]+/g, " ");
const digits = (text: string) => text.replace(/\D/g, "");

propertyTarget("tableModel", {
  "every row has five display texts, and a total only when one was sent": fc.property(
    table,
    ({ cols, body, sum, model }) => {
      const list = Array.isArray(body) ? body : [];
      return (
        model.headers.length ===
          (Array.isArray(cols) ? cols.length : DEFAULT_OPERATION_COLUMNS.length) &&
        model.rows.length === list.length &&
        model.rows.every((r, i) => {
          const fields = isRecord(list[i]) ? list[i] : {};
          const sent = [fields.date, fields.name, fields.purpose, fields.amount, fields.status];
          return r.cells.length === 5 && r.cells.every((c, j) => c === display(sent[j]));
        }) &&
        (model.total !== undefined) === (sum !== undefined && sum !== null)
      );
    },
  ),
  "the copied text and markup read back give the same cells, laid out as the table": fc.property(
    table,
    ({ model }) => {
      const { text, html } = tableForClipboard(model);
      const lines = readTsv(text);
      const widths = [Math.max(model.headers.length, 1), ...model.rows.map(() => 5)];
      if (model.total) widths.push(5);
      return (
        JSON.stringify(lines.map((l) => l.length)) === JSON.stringify(widths) &&
        JSON.stringify(readHtml(html)) ===
          JSON.stringify(lines.map((l, i) => (i === 0 && model.headers.length === 0 ? [] : l)))
      );
    },
  ),
  "each copied text cell shows its text; no cell of it can start a formula": fc.property(
    table,
    ({ model }) => {
      const [head, ...lines] = readTsv(tableForClipboard({ ...model, total: undefined }).text);
      const sent = [model.headers, ...model.rows.map((r) => r.cells)];
      return [head, ...lines].every((line, i) =>
        line.every((cell, j) => {
          if (i > 0 && j === AMOUNT_CELL && /^-?\d+(,\d+)?$/.test(cell)) {
            // An amount read as a number keeps its digits and its sign.
            const from = sent[i][j].trim();
            return digits(cell) === digits(from) && cell.startsWith("-") === /^[-−]/.test(from);
          }
          return !/^[=+\-@]/.test(cell) && shown(cell) === kept(sent[i]?.[j] ?? "");
        }),
      );
    },
  ),
});
