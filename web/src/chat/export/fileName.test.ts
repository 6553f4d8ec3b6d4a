import { expect, test } from "vitest";
import { exportFileName } from "./fileName";

const DAY = new Date(2024, 2, 5, 23, 59);

test.each([
  ["Выписка", "xlsx", "выписка-2024-03-05.xlsx"],
  ["Бухгалтерия (демо)", "csv", "бухгалтерия (демо)-2024-03-05.csv"],
  ['Отчёт: "ОСВ" 51/52 <итог>?', "xlsx", "отчёт_ _осв_ 51_52 _итог__-2024-03-05.xlsx"],
  ["a\\b|c*d", "csv", "a_b_c_d-2024-03-05.csv"],
  ["  много \n\t пробелов  ", "csv", "много пробелов-2024-03-05.csv"],
  ["точка в конце.", "csv", "точка в конце-2024-03-05.csv"],
  ["", "xlsx", "таблица-2024-03-05.xlsx"],
  ["...", "xlsx", "таблица-2024-03-05.xlsx"],
  ["///", "xlsx", "таблица-2024-03-05.xlsx"],
  ["CON", "csv", "con_-2024-03-05.csv"],
  ["я".repeat(200), "csv", `${"я".repeat(80)}-2024-03-05.csv`],
])("%j as .%s is %j", (what, extension, expected) => {
  expect(exportFileName(what, DAY, extension)).toBe(expected);
});
