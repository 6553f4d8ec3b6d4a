// How an attached file is described: its size and kind in Russian.

export const FILE_KIND_LABELS: Record<string, string> = {
  xlsx: "Excel",
  xls: "Excel",
  csv: "CSV",
  pdf: "PDF",
  docx: "Word",
  doc: "Word",
  txt: "Текст",
  xml: "XML",
  json: "JSON",
  png: "Изображение",
  jpg: "Изображение",
  jpeg: "Изображение",
};

const SPREADSHEETS = new Set(["xlsx", "xls", "csv"]);
const KB = 1024;
const MB = 1024 * 1024;

/** "512 Б", "1.5 КБ", "2.0 МБ"; empty when the size is unknown. No unit above megabytes. */
export function formatFileSize(size: number | undefined): string {
  if (typeof size !== "number" || !Number.isFinite(size) || size < 0) return "";
  if (size < KB) return `${size} Б`;
  if (size < MB) return `${(size / KB).toFixed(1)} КБ`;
  return `${(size / MB).toFixed(1)} МБ`;
}

/** The lower-case text after the last full stop; empty without one or when the name ends in it. */
function extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function fileKindLabel(name: string): string {
  const ext = extension(name);
  if (!ext) return "Файл";
  // Own keys only: a file named "x.constructor" must not find the object's inherited members.
  return Object.hasOwn(FILE_KIND_LABELS, ext) ? FILE_KIND_LABELS[ext] : ext.toUpperCase();
}

export function isSpreadsheetName(name: string): boolean {
  return SPREADSHEETS.has(extension(name));
}
