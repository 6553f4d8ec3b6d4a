// @vitest-environment node
import { describe, expect, test } from "vitest";
import {
  expandLogPayload,
  logCategoryOf,
  loggerNameOf,
  logLineColour,
  logSizeText,
} from "./journal";

const T = "2025-03-01 10:00:00,123";

describe("loggerNameOf and logCategoryOf", () => {
  test.each([
    [`${T} [INFO] app.onec_client: GET /documents`, "app.onec_client", "1c"],
    [`${T} [DEBUG]   kelva.llm.gemini: request`, "kelva.llm.gemini", "ai"],
    [`${T} [INFO] kelva.head_agent: routed`, "kelva.head_agent", "ai"],
    [`${T} [WARNING] agents.sub_agent_2: slow`, "agents.sub_agent_2", "ai"],
    // The first rule wins.
    [`${T} [ERROR] onec_client.llm: both`, "onec_client.llm", "1c"],
    // Only the logger name counts, not the message.
    [`${T} [INFO] kelva.server: calling llm and onec_client`, "kelva.server", "sys"],
    // A traceback line has neither a level tag nor a logger name.
    ['  File "/srv/app.py", line 12, in handler', "", "sys"],
    // The tag must be upper case and followed by blanks, the name by a colon.
    [`${T} [info] kelva.llm: lower-case tag`, "", "sys"],
    [`${T} [INFO]kelva.llm: no blank`, "", "sys"],
    [`${T} [INFO] kelva.llm no colon`, "", "sys"],
    // Case-sensitive substring tests.
    [`${T} [INFO] kelva.LLM: upper-case name`, "kelva.LLM", "sys"],
    // The first match in the line is the one read.
    [`${T} [INFO] kelva.web: then [ERROR] kelva.llm: inner`, "kelva.web", "sys"],
  ])("%s", (line, logger, category) => {
    expect(loggerNameOf(line)).toBe(logger);
    expect(logCategoryOf(line)).toBe(category);
  });
});

test.each([
  [`${T} [ERROR] kelva.web: failed`, "--danger"],
  [`${T} [CRITICAL] kelva.web: down`, "--danger"],
  [`${T} [WARNING] kelva.web: slow, then [ERROR] inside`, "--danger"],
  [`${T} [WARNING] kelva.web: slow`, "--warn"],
  [`${T} [DEBUG] kelva.web: details`, "--text-tertiary"],
  [`${T} [INFO] kelva.web: fine`, "--text-secondary"],
  ["Traceback (most recent call last):", "--text-secondary"],
  [`${T} [error] kelva.web: lower case is no tag`, "--text-secondary"],
])("logLineColour(%j) is %s", (line, colour) => {
  expect(logLineColour(line)).toBe(colour);
});

describe("expandLogPayload", () => {
  const D = `${T} [DEBUG] kelva.llm:`;
  test.each([
    ["no marker", `${D} plain text {"a":1}`, `${D} plain text {"a":1}`],
    ["a marker without JSON", `${D} payload: none`, `${D} payload: none`],
    [
      "an object laid out under the head",
      `${D} payload: {"a":1,"b":[1,2],"c":{}}`,
      `${D} payload:\n  {\n    "a": 1,\n    "b": [\n      1,\n      2\n    ],\n    "c": {}\n  }`,
    ],
    [
      "text between the marker and the JSON stays in the head, trailing blanks go",
      `${D} response: status=200   {"ok":true}  `,
      `${D} response: status=200\n  {\n    "ok": true\n  }`,
    ],
    [
      "trailing text after the JSON leaves the line unchanged",
      `${D} payload: {"a":1} and more`,
      `${D} payload: {"a":1} and more`,
    ],
    [
      "a later marker wins when an earlier one holds invalid JSON",
      `${D} payload: {broken response: {"x":"y"}`,
      `${D} payload: {broken response:\n  {\n    "x": "y"\n  }`,
    ],
    ["raw: with an empty array", `${D} raw: []`, `${D} raw:\n  []`],
    [
      "a line separator inside a string is no line of the layout",
      `${D} raw: ["a\u2028b"]`,
      `${D} raw:\n  [\n    "a\u2028b"\n  ]`,
    ],
    [
      "Cyrillic stays unescaped",
      `${D} payload: {"имя":"Счёт №5","сумма":1200.5}`,
      `${D} payload:\n  {\n    "имя": "Счёт №5",\n    "сумма": 1200.5\n  }`,
    ],
    [
      "only the first occurrence of a marker is tried",
      `${D} payload: {bad} payload: {"a":1}`,
      `${D} payload: {bad} payload: {"a":1}`,
    ],
    [
      "JSON that the first bracket does not begin is not found",
      `${D} payload: [note] {"a":1}`,
      `${D} payload: [note] {"a":1}`,
    ],
  ])("%s", (_name, line, shown) => {
    expect(expandLogPayload(line)).toBe(shown);
  });
});

describe("expandLogPayload within bounds", () => {
  const D = `${T} [DEBUG] kelva.llm:`;
  const nested = (depth: number) => `${"[".repeat(depth)}${"]".repeat(depth)}`;
  test.each([
    ["nested 32 deep is laid out", `${D} payload: ${nested(32)}`, true],
    ["nested 33 deep stays raw", `${D} payload: ${nested(33)}`, false],
    ["nested 200,000 deep stays raw and throws nothing", `${D} payload: ${nested(200_000)}`, false],
    ["brackets inside strings do not count", `${D} payload: ["${"[".repeat(100)}"]`, true],
    ["a line over 64 KB stays raw", `${D} payload: ["${"x".repeat(70_000)}"]`, false],
  ])("%s", (_name, line, laidOut) => {
    expect(expandLogPayload(line) !== line).toBe(laidOut);
  });
});

test.each([
  [0, 0, "0.0 КБ · строк: 0"],
  [256, 3, "0.3 КБ · строк: 3"],
  [51, 1, "0.0 КБ · строк: 1"],
  [52, 1, "0.1 КБ · строк: 1"],
  [1536, 10, "1.5 КБ · строк: 10"],
  [12_800, 500, "12.5 КБ · строк: 500"],
  [1024 * 1024, 500, "1024.0 КБ · строк: 500"],
  [10_188, 2, "9.9 КБ · строк: 2"],
  [10_189, 2, "10.0 КБ · строк: 2"],
])("%d bytes and %d lines read %j", (bytes, count, text) => {
  expect(logSizeText(bytes, count)).toBe(text);
});
