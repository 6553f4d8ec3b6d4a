// @vitest-environment node
import fc from "fast-check";
import { propertyTarget } from "../testing/properties";
import {
  expandLogPayload,
  LOG_CATEGORIES,
  logCategoryOf,
  loggerNameOf,
  logLineColour,
  logSizeText,
  MAX_PAYLOAD_CHARS,
  MAX_PAYLOAD_DEPTH,
  PAYLOAD_MARKERS,
} from "./journal";

const moment = fc
  .date({
    min: new Date("2000-01-01T00:00:00Z"),
    max: new Date("2099-12-31T00:00:00Z"),
    noInvalidDate: true,
  })
  .map((d) => d.toISOString().replace("T", " ").replace("Z", "").replace(".", ","));
const level = fc.constantFrom("DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL");
const logger = fc.stringMatching(/^[A-Za-z0-9_.]{1,24}$/);
// Message texts without a level tag or a payload marker of their own.
const message = fc
  .string({
    unit: fc.constantFrom("a", "ю", " ", ":", "[", "]", "{", "}", '"', "I", "N", "F", "O"),
  })
  .filter((m) => !/\[[A-Z]+\]/.test(m) && !PAYLOAD_MARKERS.some((p) => m.includes(p)));
const line = fc.record({ moment, level, logger, message });
const serialise = (l: { moment: string; level: string; logger: string; message: string }) =>
  `${l.moment} [${l.level}] ${l.logger}: ${l.message}`;

const LEVEL_COLOURS: Record<string, string> = {
  DEBUG: "--text-tertiary",
  INFO: "--text-secondary",
  WARNING: "--warn",
  ERROR: "--danger",
  CRITICAL: "--danger",
};

/** A JSON value `depth` brackets deep, with brackets inside its strings too. */
const nested = (depth: number, inner: unknown) => {
  let value: unknown = inner;
  for (let i = 1; i < depth; i++) value = i % 2 ? [value, "]}"] : { "{[": value };
  return [value];
};

/** The value a laid-out payload holds: the indentation added under the head taken out. */
const laidOutValue = (expanded: string, head: string) =>
  JSON.parse(expanded.slice(head.length + 1).replaceAll("\n  ", "\n"));

propertyTarget("journal", {
  "a line's logger, category and colour come from its fields": fc.property(line, (fields) => {
    const text = serialise(fields);
    const category = logCategoryOf(text);
    return (
      loggerNameOf(text) === fields.logger &&
      LOG_CATEGORIES.includes(category) &&
      category === logCategoryOf(serialise({ ...fields, message: "" })) &&
      logLineColour(text) === LEVEL_COLOURS[fields.level]
    );
  }),
  "a payload laid out and written back on one line gives the line; a long one stays raw":
    fc.property(
      line,
      fc.constantFrom(...PAYLOAD_MARKERS),
      fc.oneof(
        fc.array(fc.jsonValue({ maxDepth: 4 })),
        fc.dictionary(fc.string(), fc.jsonValue({ maxDepth: 4 })),
      ),
      (fields, marker, value) => {
        const text = `${serialise(fields)} ${marker} ${JSON.stringify(value)}`;
        const expanded = expandLogPayload(text);
        if (text.length > MAX_PAYLOAD_CHARS) return expanded === text;
        const head = expanded.slice(0, expanded.indexOf("\n"));
        return (
          head === `${serialise(fields)} ${marker}` &&
          `${head} ${JSON.stringify(laidOutValue(expanded, head))}` === text
        );
      },
    ),
  "any line is shown as it is or as its head over the value of its rest": fc.property(
    fc.string({
      unit: fc.constantFrom(
        "payload:",
        "raw:",
        "{",
        "}",
        "[",
        "]",
        '"',
        "\\",
        ",",
        "1",
        " ",
        "\n",
        "a",
      ),
    }),
    (text) => {
      const expanded = expandLogPayload(text);
      if (expanded === text) return true;
      // The head may hold line breaks of its own: the value starts after one of the breaks.
      return [...expanded.matchAll(/\n {2}[[{]/g)].some(({ index }) => {
        const head = expanded.slice(0, index);
        try {
          const value = JSON.stringify(laidOutValue(expanded, head));
          return (
            text.startsWith(head) && value === JSON.stringify(JSON.parse(text.slice(head.length)))
          );
        } catch {
          return false;
        }
      });
    },
  ),
  "payloads up to the depth limit are laid out, deeper ones shown raw": fc.property(
    fc.integer({ min: 1, max: MAX_PAYLOAD_DEPTH + 8 }),
    fc.string({ unit: fc.constantFrom("[", "]", "{", "}", '"', "\\", "a") }),
    (depth, inner) => {
      const text = `x [INFO] y: payload: ${JSON.stringify(nested(depth, inner))}`;
      return (expandLogPayload(text) !== text) === depth <= MAX_PAYLOAD_DEPTH;
    },
  ),
  "the size text is the size in kilobytes to the nearest tenth": fc.property(
    fc.nat({ max: 2 ** 40 }),
    fc.nat(),
    (bytes, lines) => {
      const match = /^(\d+)\.(\d) КБ · строк: (\d+)$/.exec(logSizeText(bytes, lines));
      if (!match) return false;
      const tenths = Number(match[1]) * 10 + Number(match[2]);
      const exact = (bytes * 10) / 1024;
      return tenths - exact <= 0.5 && exact - tenths < 0.5 && Number(match[3]) === lines;
    },
  ),
});
