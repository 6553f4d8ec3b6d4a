// @vitest-environment node
import fc from "fast-check";
import { afterAll, beforeAll } from "vitest";
import { propertyTarget } from "../testing/properties";
import { clockTime, groupByDay, parseTimestamp, regroupByDay } from "./dates";
import type { ChatMessage } from "./types";

const moment = fc.date({
  min: new Date("1970-01-01T00:00:00Z"),
  max: new Date("2200-01-01T00:00:00Z"),
  noInvalidDate: true,
});
const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** A moment written the ways the backend has written them: with a zone, or in UTC without. */
const written = fc
  .tuple(moment, fc.integer({ min: -14 * 60, max: 14 * 60 }), fc.nat(3))
  .map(([at, offset, form]) => {
    const iso = at.toISOString();
    if (form === 0) return { at, text: iso };
    if (form === 1) return { at, text: iso.slice(0, -1) };
    if (form === 2) return { at, text: ` ${iso.slice(0, -1).replace("T", " ")}\n` };
    // The same moment on a clock `offset` minutes east of UTC.
    const local = new Date(at.getTime() + offset * 60_000).toISOString().slice(0, -1);
    const sign = offset < 0 ? "-" : "+";
    const zone = `${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`;
    return { at, text: local + zone };
  });

/** Moments in order, some unknown, as a history holds them: bursts and gaps of days. */
const history = fc
  .array(fc.option(fc.oneof(fc.nat(90), fc.integer({ min: 0, max: 20 * 24 * 60 })), { freq: 8 }), {
    maxLength: 40,
  })
  .map((steps) => {
    let at = Date.UTC(2026, 2, 20);
    return steps.map((minutes) => {
      if (minutes === null) return null;
      at += minutes * 60_000;
      return new Date(at);
    });
  });
const messagesFor = (moments: readonly unknown[]) =>
  moments.map((): ChatMessage => ({ role: "user", time: "", onec: false, fromHistory: true }));

// A zone whose clocks change at midnight, so that some local days start at 01:00 or last 25
// hours: the day bounds must come from the calendar, not from adding 24 hours.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "America/Santiago";
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

propertyTarget("dates", {
  "a moment written with or without a zone reads back as that moment": fc.property(
    written,
    ({ at, text }) => parseTimestamp(text)?.getTime() === at.getTime(),
  ),
  "any text reads as a valid moment or as none": fc.property(
    fc.oneof(
      fc.string(),
      fc.stringMatching(/^\d{4}-\d\d-\d\d[T ]\d\d:\d\d(:\d\d(\.\d{1,9})?)?[Z+-]?/),
      fc.anything(),
    ),
    (text) => {
      const read = parseTimestamp(text);
      return read === null || (read instanceof Date && !Number.isNaN(read.getTime()));
    },
  ),
  "the clock time is the local hour and minute": fc.property(moment, (at) => {
    const [hours, minutes] = clockTime(at).split(":").map(Number);
    return clockTime(at).length === 5 && hours === at.getHours() && minutes === at.getMinutes();
  }),
  "a day label starts each message whose local day differs from the one before": fc.property(
    history,
    (moments) => {
      const now = new Date(Date.UTC(2026, 3, 1, 12));
      const days = groupByDay(moments, now);
      const day = (i: number) => (moments[i] ?? now).toDateString();
      return moments.every((_, i) => days.has(i) === (i === 0 || day(i) !== day(i - 1)));
    },
  ),
  "labels kept while messages are appended equal the labels of the whole list": fc.property(
    history,
    fc.nat(),
    (moments, cut) => {
      const now = new Date(Date.UTC(2026, 3, 1, 12));
      const messages = messagesFor(moments);
      const at = moments.length ? cut % (moments.length + 1) : 0;
      const before = regroupByDay(null, messages.slice(0, at), moments.slice(0, at), now);
      const after = regroupByDay(before, messages, moments, now);
      return JSON.stringify([...after.days]) === JSON.stringify([...groupByDay(moments, now)]);
    },
  ),
});
