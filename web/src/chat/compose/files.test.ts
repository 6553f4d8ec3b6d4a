// @vitest-environment node
import { describe, expect, test } from "vitest";
import { fileKindLabel, formatFileSize, isSpreadsheetName } from "./files";

describe("formatFileSize", () => {
  test.each([
    [undefined, ""],
    [-1, ""],
    [Number.NaN, ""],
    [0, "0 Б"],
    [1023, "1023 Б"],
    [1024, "1.0 КБ"],
    [1536, "1.5 КБ"],
    [1_048_575, "1024.0 КБ"],
    [1_048_576, "1.0 МБ"],
    [2 * 1024 ** 3, "2048.0 МБ"],
  ])("%s bytes → %j", (size, text) => {
    expect(formatFileSize(size)).toBe(text);
  });
});

describe("fileKindLabel and isSpreadsheetName", () => {
  test.each([
    ["Отчёт.XLSX", "Excel", true],
    ["выписка.csv", "CSV", true],
    ["old.xls", "Excel", true],
    ["scan.jpeg", "Изображение", false],
    ["Договор.docx", "Word", false],
    ["заметки.txt", "Текст", false],
    ["data.tar.gz", "GZ", false],
    ["archive.zip", "ZIP", false],
    ["README", "Файл", false],
    ["ends.with.", "Файл", false],
    ["", "Файл", false],
    // Inherited object members are no known extensions.
    ["x.constructor", "CONSTRUCTOR", false],
  ])("%j → %s", (name, label, spreadsheet) => {
    expect(fileKindLabel(name)).toBe(label);
    expect(isSpreadsheetName(name)).toBe(spreadsheet);
  });
});
