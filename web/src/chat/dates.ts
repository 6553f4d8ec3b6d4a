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

/** The label in front of each message that starts a new local day, by the message's index. */
export type DayStarts = ReadonlyMap<number, string>;

/** Where the day labels of the message list go; unknown moments belong to today. */
export function groupByDay(
  moments: readonly (Date | null)[],
  now: Date = new Date(),
): Map<number, string> {
  return groupFrom(new Map(), 0, moments, now);
}

/** The first moment of a moment's local day and of the next one. */
function localDay(moment: Date): [number, number] {
  const [y, m, d] = [moment.getFullYear(), moment.getMonth(), moment.getDate()];
  return [new Date(y, m, d).getTime(), new Date(y, m, d + 1).getTime()];
}

/** Adds to `days` the labels of the messages from `start` on. */
function groupFrom(
  days: Map<number, string>,
  start: number,
  moments: readonly (Date | null)[],
  now: Date,
): Map<number, string> {
  // Each message is only compared with the bounds of the day being walked through: a history of
  // years has a few hundred days, and only their first messages take the calendar.
  let [first, next] = start > 0 ? localDay(moments[start - 1] ?? now) : [0, 0];
  for (let index = start; index < moments.length; index++) {
    const moment = moments[index] ?? now;
    const at = moment.getTime();
    if (index > 0 && at >= first && at < next) continue;
    [first, next] = localDay(moment);
    days.set(index, dayLabel(moment, now));
  }
  return days;
}

export interface DayGroups {
  messages: readonly ChatMessage[];
  days: DayStarts;
  /** The local day the labels were written on ("Сегодня" moves with it). */
  today: string;
}

/**
 * `groupByDay`, reusing the labels of an earlier list when the new one only adds messages at its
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
  if (!previous || !kept) return { messages, days: groupByDay(moments, now), today };
  const days = groupFrom(new Map(previous.days), known.length, moments, now);
  return { messages, days, today };
}
