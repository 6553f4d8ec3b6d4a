// Reading the backend's log lines: source category, colour by level, laid-out JSON payloads and
// the footer's size text.

export const LOG_CATEGORIES = ["1c", "ai", "sys"] as const;
export type LogCategory = (typeof LOG_CATEGORIES)[number];

export const LOG_LINE_PATTERN = /\[[A-Z]+\]\s+([A-Za-z0-9_.]+):/;

export const LOG_SOURCE_LABELS: Record<LogCategory, string> = { "1c": "1С", ai: "ИИ", sys: "СИС" };

// Each badge in its category's colour on that colour at 14 %. Classes rather than inline
// styles keep 500 rows cheap to style. The AI violet is fixed, the same in both themes.
export const LOG_SOURCE_COLOURS: Record<LogCategory, string> = {
  "1c": "text-primary bg-primary/14",
  ai: "text-[#7c3aed] bg-[#7c3aed]/14",
  sys: "text-text-tertiary bg-text-tertiary/14",
};

export const LOG_LEVEL_OPTIONS = [
  { value: "", label: "Все" },
  { value: "INFO", label: "INFO" },
  { value: "ERROR", label: "ERROR" },
  { value: "DEBUG", label: "DEBUG" },
];

export const LOG_SOURCE_OPTIONS = [
  { value: "", label: "Все" },
  { value: "1c", label: "1С" },
  { value: "ai", label: "ИИ" },
  { value: "sys", label: "Система" },
];

export const PAYLOAD_MARKERS = ["payload:", "response:", "raw:"];

export function loggerNameOf(line: string): string {
  return LOG_LINE_PATTERN.exec(line)?.[1] ?? "";
}

export function logCategoryOf(line: string): LogCategory {
  const logger = loggerNameOf(line);
  if (logger.includes("onec_client")) return "1c";
  if (logger.includes("llm") || logger.includes("head_agent") || logger.includes("sub_agent")) {
    return "ai";
  }
  return "sys";
}

export type LineColour = "--danger" | "--warn" | "--text-tertiary" | "--text-secondary";

/** The colour token a line is drawn in, by the first level tag rule that holds. */
export function logLineColour(line: string): LineColour {
  if (line.includes("[ERROR]") || line.includes("[CRITICAL]")) return "--danger";
  if (line.includes("[WARNING]")) return "--warn";
  if (line.includes("[DEBUG]")) return "--text-tertiary";
  return "--text-secondary";
}

export const LINE_COLOUR_CLASSES: Record<LineColour, string> = {
  "--danger": "text-danger",
  "--warn": "text-warn",
  "--text-tertiary": "text-text-tertiary",
  "--text-secondary": "text-text-secondary",
};

/**
 * The line as shown: when JSON follows one of the payload markers, the head of the line and then
 * the value laid out with two-space indentation, indented by two more blanks. The first marker
 * whose rest parses as one whole JSON value wins; otherwise the line is shown unchanged.
 */
export function expandLogPayload(line: string): string {
  // A payload too long or too deep to lay out is shown as its raw line.
  if (line.length > MAX_PAYLOAD_CHARS) return line;
  for (const marker of PAYLOAD_MARKERS) {
    const at = line.indexOf(marker);
    if (at < 0) continue;
    const afterMarker = at + marker.length;
    const rest = line.slice(afterMarker);
    const open = rest.search(/[{[]/);
    if (open < 0) continue;
    const json = rest.slice(open).trim();
    if (nestingDepth(json) > MAX_PAYLOAD_DEPTH) continue;
    let laidOut: string;
    try {
      // Two more blanks before every line; only structural line feeds occur in JSON text.
      laidOut = JSON.stringify(JSON.parse(json), null, 2).replaceAll("\n", "\n  ");
    } catch {
      continue;
    }
    const head = line.slice(0, afterMarker + open).trimEnd();
    return `${head}\n  ${laidOut}`;
  }
  return line;
}

/** Lines longer than this are never laid out: the layout would only multiply them. */
export const MAX_PAYLOAD_CHARS = 64 * 1024;
/** Deeper payloads are shown raw: indenting them helps no reader, and could exhaust the stack. */
export const MAX_PAYLOAD_DEPTH = 32;

/** The deepest bracket nesting of a JSON text, brackets inside strings not counted. */
function nestingDepth(json: string): number {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < json.length; i++) {
    const ch = json[i];
    if (inString) {
      if (ch === "\\") i++;
      else if (ch === '"') inString = false;
    } else if (ch === '"') inString = true;
    else if (ch === "{" || ch === "[") deepest = Math.max(deepest, ++depth);
    else if (ch === "}" || ch === "]") depth--;
  }
  return deepest;
}

/** "12.5 КБ · строк: 500": kilobytes with one decimal, halves rounded up. */
export function logSizeText(fileSize: number, lineCount: number): string {
  const bytes = Number.isFinite(fileSize) && fileSize > 0 ? fileSize : 0;
  // Whole tenths of a kilobyte in integer arithmetic, so halves go up exactly.
  const tenths = Math.floor((bytes * 10 + 512) / 1024);
  return `${Math.floor(tenths / 10)}.${tenths % 10} КБ · строк: ${lineCount}`;
}
