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
  if (typeof text !== "string") return null;
  const trimmed = text.trim();
  // Only a text that ends in a digit can lack a zone designator (most end in "Z").
  const last = trimmed.charCodeAt(trimmed.length - 1);
  const zoneless = last >= 48 && last <= 57 && ZONELESS.test(trimmed);
  const ms = Date.parse(zoneless ? `${trimmed.replace(" ", "T")}Z` : trimmed);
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
  return groupFrom([], 0, messages, moments, now);
}

/** Appends to `items` the items of the messages from `start` on. */
function groupFrom(
  items: ListItem[],
  start: number,
  messages: readonly ChatMessage[],
  moments: readonly (Date | null)[],
  now: Date,
): ListItem[] {
  // A message without a known moment belongs to today.
  let previousDay = start > 0 ? dayKey(moments[start - 1] ?? now) : "";
  for (let index = start; index < messages.length; index++) {
    const message = messages[index];
    const moment = moments[index] ?? now;
    const day = dayKey(moment);
    if (index === 0 || day !== previousDay) {
      items.push({ kind: "day", key: `sep-${index}`, label: dayLabel(moment, now) });
    }
    previousDay = day;
    items.push({ kind: "message", key: `msg-${index}`, index, message });
  }
  return items;
}

export interface DayGroups {
  messages: readonly ChatMessage[];
  items: ListItem[];
  /** The local day the labels were written on ("Сегодня" moves with it). */
  today: string;
}

/**
 * `groupByDay`, reusing the groups of an earlier list when the new one only adds messages at its
 * end on the same local day, so that a reply appended to a long history costs only itself.
 */
export function regroupByDay(
  previous: DayGroups | null,
  messages: readonly ChatMessage[],
  moments: readonly (Date | null)[],
  now: Date = new Date(),
): DayGroups {
  const today = dayKey(now);
  const known = previous?.messages ?? [];
  let kept = previous && previous.today === today && messages.length >= known.length;
  for (let i = 0; kept && i < known.length; i++) kept = messages[i] === known[i];
  if (!previous || !kept) return { messages, items: groupByDay(messages, moments, now), today };
  const items = groupFrom(previous.items.slice(), known.length, messages, moments, now);
  return { messages, items, today };
}
