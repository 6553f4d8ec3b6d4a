// A document table of a reply as rows of display texts: the one reading of the block that the
// table on screen, the copy to the clipboard and the search in the conversation all share.
import { asText } from "../types";

export const DEFAULT_OPERATION_COLUMNS = ["Дата", "Контрагент", "Назначение", "Сумма", "Статус"];

/** Where the date and the amount sit among the five cells of every row. */
export const DATE_CELL = 0;
export const AMOUNT_CELL = 3;

export interface TableRow {
  /** Always five: date, counterparty, purpose, amount, status, whatever the header says. */
  cells: string[];
  tone: unknown;
}

export interface TableModel {
  headers: string[];
  rows: TableRow[];
  total?: { label: string; amount: string; currency: string };
}

type Fields = Record<string, unknown>;

const asRecord = (value: unknown): Fields =>
  typeof value === "object" && value !== null ? (value as Fields) : {};

export function tableModel(columns: unknown, rows: unknown, total: unknown): TableModel {
  const headers = Array.isArray(columns) ? columns.map(asText) : DEFAULT_OPERATION_COLUMNS;
  const body = (Array.isArray(rows) ? rows : []).map(asRecord).map((row) => ({
    cells: [row.date, row.name, row.purpose, row.amount, row.status].map(asText),
    tone: row.status_tone,
  }));
  if (total === undefined || total === null) return { headers, rows: body };
  const sum = asRecord(total);
  const count = asText(sum.count);
  return {
    headers,
    rows: body,
    total: {
      label: `${asText(sum.label) || "Итого"} ${count && count !== "0" ? `· ${count}` : ""}`,
      amount: asText(sum.amount),
      currency: asText(sum.currency),
    },
  };
}

// Digits, plain or grouped ("125 400,00", also with the no-break and thin blanks), a decimal
// comma and a minus of any kind.
const GROUPED_NUMBER = /^[-−]?(?:\d{1,3}(?:[ \u00a0\u202f]\d{3})+|\d+)(?:,\d+)?$/;

/**
 * An amount as a spreadsheet reads a number: without the blanks between digit groups and with
 * a plain minus; the decimal comma stays, as a Russian locale expects. Other text is unchanged.
 */
export function spreadsheetNumber(text: string): string {
  return numberOf(text) ?? text;
}

/**
 * The amount in `text` without group blanks and with a plain minus ("-12500,00"), or nothing
 * when the text is no number: the one reading of an amount that the copy and the files share.
 */
export function numberOf(text: string): string | undefined {
  const trimmed = text.trim();
  if (!GROUPED_NUMBER.test(trimmed)) return undefined;
  return trimmed.replace(/[ \u00a0\u202f]/g, "").replace("−", "-");
}

export interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

/**
 * The calendar date in a date cell ("05.03.2024", as the backend writes dates, or "2024-03-05"),
 * or nothing when the text is no date that exists: such a cell stays text.
 */
export function dateOf(text: string): CalendarDate | undefined {
  const trimmed = text.trim();
  const dotted = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(trimmed);
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  const [year, month, day] = dotted
    ? [dotted[3], dotted[2], dotted[1]].map(Number)
    : iso
      ? [iso[1], iso[2], iso[3]].map(Number)
      : [];
  if (year === undefined) return undefined;
  const check = new Date(Date.UTC(year, month - 1, day));
  if (check.getUTCFullYear() !== year || check.getUTCMonth() !== month - 1) return undefined;
  if (check.getUTCDate() !== day) return undefined;
  return { year, month, day };
}

/**
 * A text cell that a spreadsheet would take for a formula gets a leading apostrophe, which
 * makes it plain text there: the table's texts come from outside and must not run as formulas.
 * A text that starts with an apostrophe gets one too, as the spreadsheet hides the first.
 * Tabs and line breaks would split the cell, so they become blanks, and so do the other control
 * characters: the markup's reader drops a zero byte, and the two forms must hold the same cells.
 */
function textCell(text: string): string {
  // biome-ignore lint/suspicious/noControlCharactersInRegex: the control characters are the point
  const flat = text.replace(/[\u0000-\u001f\u007f]+/g, " ");
  return flat.startsWith("'") ? `'${flat}` : guardFormula(flat);
}

/** A text that a spreadsheet would run as a formula, with the apostrophe that keeps it text. */
export function guardFormula(text: string): string {
  return /^[=+\-@]/.test(text) ? `'${text}` : text;
}

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/** The table as the clipboard takes it: tab-separated lines, and the same cells as markup. */
export function tableForClipboard(model: TableModel): { text: string; html: string } {
  const cell = (text: string, amount: boolean) => (amount && numberOf(text)) || textCell(text);
  const lines: string[][] = [model.headers.map((h) => textCell(h))];
  for (const row of model.rows) lines.push(row.cells.map((c, i) => cell(c, i === AMOUNT_CELL)));
  if (model.total) {
    const footer = Array<string>(AMOUNT_CELL).fill("");
    footer[0] = textCell(model.total.label.trim());
    footer.push(cell(model.total.amount, true), textCell(model.total.currency));
    lines.push(footer);
  }
  const text = lines.map((line) => line.join("\t")).join("\n");
  const tr = (line: string[], tag: string) =>
    `<tr>${line.map((c) => `<${tag}>${escapeHtml(c)}</${tag}>`).join("")}</tr>`;
  const [head, ...rest] = lines;
  // Without a declared charset a spreadsheet program on Linux reads the markup as Latin-1.
  const html = `<meta charset="utf-8"><table><thead>${tr(head, "th")}</thead><tbody>${rest.map((l) => tr(l, "td")).join("")}</tbody></table>`;
  return { text, html };
}
