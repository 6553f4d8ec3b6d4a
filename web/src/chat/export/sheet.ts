// A document table as the files take it: each cell typed once, by the table model's own
// reading of dates and amounts, so the workbook and the CSV never disagree with the copy.
import {
  AMOUNT_CELL,
  type CalendarDate,
  DATE_CELL,
  dateOf,
  numberOf,
  type TableModel,
} from "../reply/tableModel";

export type SheetCell =
  | { kind: "text"; text: string }
  | { kind: "date"; text: string; date: CalendarDate }
  | { kind: "amount"; text: string; value: number; decimal: string };

export interface Sheet {
  header: SheetCell[];
  rows: SheetCell[][];
  /** The total row: label first, amount under the amounts, currency after it. */
  total?: SheetCell[];
}

const text = (value: string): SheetCell => ({ kind: "text", text: value });

function date(value: string): SheetCell {
  const parsed = dateOf(value);
  return parsed ? { kind: "date", text: value, date: parsed } : text(value);
}

function amount(value: string): SheetCell {
  const decimal = numberOf(value);
  if (decimal === undefined) return text(value);
  return { kind: "amount", text: value, value: Number(decimal.replace(",", ".")), decimal };
}

export function sheetOf(model: TableModel): Sheet {
  const rows = model.rows.map(({ cells }) =>
    cells.map((cell, i) =>
      i === DATE_CELL ? date(cell) : i === AMOUNT_CELL ? amount(cell) : text(cell),
    ),
  );
  const sheet: Sheet = { header: model.headers.map(text), rows };
  if (model.total) {
    const footer = Array.from({ length: AMOUNT_CELL }, () => text(""));
    footer[0] = text(model.total.label.trim());
    footer.push(amount(model.total.amount), text(model.total.currency));
    sheet.total = footer;
  }
  return sheet;
}
