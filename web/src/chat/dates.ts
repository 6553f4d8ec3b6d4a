// Times and day labels of the message list, always in the user's local time.
import type { ChatMessage } from "./types";

export const MONTHS_GENITIVE = [
  "января",
  "февраля",
  "марта",
  "апреля",
  "мая",
  "июня",
  "июля",
  "августа",
  "сентября",
  "октября",
  "ноября",
  "декабря",
] as const;

const pad2 = (n: number) => String(n).padStart(2, "0");

// An ISO date and time of day without a zone designator.
const ZONELESS = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/;

/**
 * A stored moment, or null when the text is missing or no date-time. The backend keeps moments
 * in UTC, so a date-time without a zone designator is read as UTC rather than local time.
 */
export function parseTimestamp(text: unknown): Date | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  const trimmed = text.trim();
  const ms = Date.parse(ZONELESS.test(trimmed) ? `${trimmed.replace(" ", "T")}Z` : trimmed);
  return Number.isNaN(ms) ? null : new Date(ms);
}

/** "09:05": 24-hour local clock. */
export function clockTime(moment: Date): string {
  return `${pad2(moment.getHours())}:${pad2(moment.getMinutes())}`;
}

/** Equal exactly for moments on the same local calendar day. */
export function dayKey(moment: Date): string {
  return `${moment.getFullYear()}-${moment.getMonth()}-${moment.getDate()}`;
}

/** "05 марта", or "Сегодня · 05 марта" for the current day; no year, no "yesterday". */
export function dayLabel(moment: Date, now: Date = new Date()): string {
  const label = `${pad2(moment.getDate())} ${MONTHS_GENITIVE[moment.getMonth()]}`;
  return dayKey(moment) === dayKey(now) ? `Сегодня · ${label}` : label;
}

export type ListItem =
  | { kind: "day"; key: string; label: string }
  | { kind: "message"; key: string; index: number; message: ChatMessage };

/** The message list with a day label in front of each message that starts a new local day. */
export function groupByDay(
  messages: readonly ChatMessage[],
  moments: readonly (Date | null)[],
  now: Date = new Date(),
): ListItem[] {
  const items: ListItem[] = [];
  let previousDay = "";
  messages.forEach((message, index) => {
    // A message without a known moment belongs to today.
    const moment = moments[index] ?? now;
    const day = dayKey(moment);
    if (index === 0 || day !== previousDay) {
      items.push({ kind: "day", key: `sep-${index}`, label: dayLabel(moment, now) });
    }
    previousDay = day;
    items.push({ kind: "message", key: `msg-${index}`, index, message });
  });
  return items;
}
