// The table as a CSV file that a Russian-locale spreadsheet opens by a double click: UTF-8 with
// a byte-order mark (else it guesses a legacy code page), ";" between fields (the comma is the
// decimal sign there), a decimal comma, CRLF line ends, quotes as RFC 4180 has them.
import { guardFormula } from "../reply/tableModel";
import type { Sheet, SheetCell } from "./sheet";

const BOM = "\ufeff";

function field(cell: SheetCell): string {
  if (cell.kind === "amount") return cell.decimal;
  // Dates stay as written ("05.03.2024"): the locale reads that form as a date by itself.
  const value = cell.kind === "date" ? cell.text : guardFormula(cell.text);
  return /[";\r\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

export function sheetToCsv(sheet: Sheet): string {
  const lines = [sheet.header, ...sheet.rows, ...(sheet.total ? [sheet.total] : [])];
  return BOM + lines.map((line) => `${line.map(field).join(";")}\r\n`).join("");
}
