// A one-sheet workbook written by hand: the few parts of the package a spreadsheet needs, zipped
// with fflate. A general library would cost more than the whole client's script; this writes
// only what a document table holds: texts, dates and amounts, a bold frozen header and widths.
import { strToU8, zipSync } from "fflate";
import type { Sheet, SheetCell } from "./sheet";

export const XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

const SHEET_NAME = "Таблица";
const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

// Cell formats, by their index in styles.xml's cellXfs.
const STYLE = { text: 0, bold: 1, date: 2, amount: 3, wrapped: 4, boldAmount: 5, boldWrapped: 6 };

const STYLES = `<styleSheet xmlns="${MAIN_NS}">
<numFmts count="1"><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/></numFmts>
<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font><font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>
<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>
<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="7">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>
<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>
<xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>
<xf numFmtId="4" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyNumberFormat="1"/>
<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>
</cellXfs>
<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
</styleSheet>`;

// Characters XML 1.0 cannot carry at all; a file holding one is refused as corrupt.
// biome-ignore lint/suspicious/noControlCharactersInRegex: these are the characters removed
const NOT_XML = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/g;

function escapeXml(text: string): string {
  return text
    .replace(NOT_XML, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/** "A", "B", … "Z", "AA": the column letters of 0-based column `index`. */
export function columnName(index: number): string {
  let name = "";
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) {
    name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  }
  return name;
}

/** Days since 30 December 1899, the spreadsheet's date serial (true from March 1900 on). */
function dateSerial({ year, month, day }: { year: number; month: number; day: number }): number {
  return (Date.UTC(year, month - 1, day) - Date.UTC(1899, 11, 30)) / 86_400_000;
}
const FIRST_TRUE_SERIAL = 61; // 1 March 1900: before it the format counts a day that never was

/** Shared strings: each distinct text stored once, cells refer to it by index. */
class Strings {
  readonly list: string[] = [];
  private readonly index = new Map<string, number>();
  count = 0;

  id(text: string): number {
    this.count++;
    let id = this.index.get(text);
    if (id === undefined) {
      id = this.list.length;
      this.list.push(text);
      this.index.set(text, id);
    }
    return id;
  }
}

/** A line break of any kind becomes the spreadsheet's own (LF). */
const lines = (text: string) => text.replace(/\r\n?/g, "\n");

function cellXml(cell: SheetCell, ref: string, bold: boolean, strings: Strings): string {
  if (cell.kind === "amount" && Number.isFinite(cell.value)) {
    return `<c r="${ref}" s="${bold ? STYLE.boldAmount : STYLE.amount}"><v>${cell.value}</v></c>`;
  }
  if (cell.kind === "date" && dateSerial(cell.date) >= FIRST_TRUE_SERIAL) {
    return `<c r="${ref}" s="${STYLE.date}"><v>${dateSerial(cell.date)}</v></c>`;
  }
  const text = lines(cell.text);
  if (text === "") return bold ? `<c r="${ref}" s="${STYLE.bold}"/>` : "";
  const wrapped = text.includes("\n");
  const style = bold
    ? wrapped
      ? STYLE.boldWrapped
      : STYLE.bold
    : wrapped
      ? STYLE.wrapped
      : STYLE.text;
  // A string cell is text whatever it starts with: "=" here is never a formula.
  return `<c r="${ref}" s="${style}" t="s"><v>${strings.id(text)}</v></c>`;
}

/** How a cell reads on screen, for the width of its column: the longest of its lines. */
function shownLength(cell: SheetCell): number {
  if (cell.kind === "amount") {
    const [whole] = Math.abs(cell.value).toFixed(2).split(".");
    // Digits, a separator every three, the decimals and a minus.
    return whole.length + Math.floor((whole.length - 1) / 3) + 3 + (cell.value < 0 ? 1 : 0);
  }
  if (cell.kind === "date") return 10;
  return Math.max(
    0,
    ...lines(cell.text)
      .split("\n")
      .map((line) => [...line].length),
  );
}

const lineCount = (cell: SheetCell) =>
  cell.kind === "text" ? lines(cell.text).split("\n").length : 1;

const ROW_HEIGHT = 15; // points, one line of the 11-point font
const MIN_WIDTH = 8;
const MAX_WIDTH = 60;

export function sheetToXlsx(sheet: Sheet): Uint8Array<ArrayBuffer> {
  const grid = [sheet.header, ...sheet.rows, ...(sheet.total ? [sheet.total] : [])];
  const strings = new Strings();
  const last = grid.length - 1;
  const bold = (r: number) => r === 0 || (sheet.total !== undefined && r === last);
  const rows = grid
    .map((line, r) => {
      const cells = line.map((cell, c) =>
        cellXml(cell, `${columnName(c)}${r + 1}`, bold(r), strings),
      );
      // A row with line breaks is as tall as its most lines: readers do not all fit it themselves.
      const most = Math.max(1, ...line.map(lineCount));
      const height = most > 1 ? ` ht="${most * ROW_HEIGHT}" customHeight="1"` : "";
      return `<row r="${r + 1}"${height}>${cells.join("")}</row>`;
    })
    .join("");

  const columns = Math.max(0, ...grid.map((line) => line.length));
  const widths = Array.from({ length: columns }, (_, c) =>
    Math.min(
      MAX_WIDTH,
      Math.max(MIN_WIDTH, ...grid.map((line) => (line[c] ? shownLength(line[c]) : 0))),
    ),
  );
  const cols = widths.length
    ? `<cols>${widths.map((w, c) => `<col min="${c + 1}" max="${c + 1}" width="${w + 2}" customWidth="1"/>`).join("")}</cols>`
    : "";
  const dimension = columns && grid.length ? `A1:${columnName(columns - 1)}${grid.length}` : "A1";
  const worksheet = `<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}"><dimension ref="${dimension}"/><sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft" activeCell="A2" sqref="A2"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight="${ROW_HEIGHT}"/>${cols}<sheetData>${rows}</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>`;

  const shared = `<sst xmlns="${MAIN_NS}" count="${strings.count}" uniqueCount="${strings.list.length}">${strings.list
    .map((s) => `<si><t xml:space="preserve">${escapeXml(s)}</t></si>`)
    .join("")}</sst>`;

  const parts: Record<string, string> = {
    "[Content_Types].xml": `<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>`,
    "_rels/.rels": `<Relationships xmlns="${PKG_REL_NS}"><Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    "xl/workbook.xml": `<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}"><bookViews><workbookView/></bookViews><sheets><sheet name="${SHEET_NAME}" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    "xl/_rels/workbook.xml.rels": `<Relationships xmlns="${PKG_REL_NS}"><Relationship Id="rId1" Type="${REL_NS}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${REL_NS}/styles" Target="styles.xml"/><Relationship Id="rId3" Type="${REL_NS}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    "xl/worksheets/sheet1.xml": worksheet,
    "xl/styles.xml": STYLES,
    "xl/sharedStrings.xml": shared,
  };
  const files: Record<string, Uint8Array> = {};
  for (const [name, xml] of Object.entries(parts)) files[name] = strToU8(XML_HEAD + xml);
  // fflate writes into an ordinary buffer of its own, never a shared one.
  return zipSync(files, { level: 6 }) as Uint8Array<ArrayBuffer>;
}
