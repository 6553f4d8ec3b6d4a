// The exporter, loaded on the first save (a chunk of its own), so the zip writer never weighs
// on the client's start.
import type { TableModel } from "../reply/tableModel";
import { sheetToCsv } from "./csv";
import { saveFile } from "./download";
import { exportFileName } from "./fileName";
import { sheetOf } from "./sheet";
import { sheetToXlsx, XLSX_TYPE } from "./xlsx";

export type ExportFormat = "xlsx" | "csv";

export function saveTable(
  model: TableModel,
  format: ExportFormat,
  what: string,
  when = new Date(),
) {
  const sheet = sheetOf(model);
  const name = exportFileName(what, when, format);
  if (format === "xlsx") saveFile(sheetToXlsx(sheet), name, XLSX_TYPE);
  else saveFile(sheetToCsv(sheet), name, "text/csv;charset=utf-8");
}
