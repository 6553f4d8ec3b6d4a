// @vitest-environment node
import fc from "fast-check";
import { propertyTarget } from "../testing/properties";
import { readHistory } from "./conversation";
import type { ChatMessage } from "./types";

// Each member of a stored entry either of the type it should have or of any other.
const loose = <T>(right: fc.Arbitrary<T>) => fc.oneof(right, fc.anything());
const isoMoment = fc
  .date({
    min: new Date("1990-01-01T00:00:00Z"),
    max: new Date("2100-01-01T00:00:00Z"),
    noInvalidDate: true,
  })
  .map((d) => d.toISOString());
const block = fc.record({ type: fc.string() }, { requiredKeys: [] });
const entry = fc.record(
  {
    role: loose(fc.constantFrom("user", "assistant")),
    text: loose(fc.string()),
    created_at: loose(fc.oneof(isoMoment, fc.string())),
    executed_by: loose(fc.string()),
    blocks: loose(fc.array(fc.oneof(block, fc.anything()))),
    file_names: loose(
      fc.array(
        fc.oneof(fc.string(), fc.record({ filename: loose(fc.string()), size: loose(fc.nat()) })),
      ),
    ),
    onec_posted: loose(fc.boolean()),
  },
  { requiredKeys: [] },
);
const answer = fc.oneof(
  fc.record({ messages: fc.array(fc.oneof({ weight: 4, arbitrary: entry }, fc.anything())) }),
  fc.anything(),
);

const isText = (value: unknown) => typeof value === "string";
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** What every screen relies on in a message, whatever the backend sent. */
function wellFormed(message: ChatMessage): boolean {
  return (
    isText(message.role) &&
    (message.text === undefined || isText(message.text)) &&
    /^(\d\d:\d\d)?$/.test(message.time) &&
    (message.executedBy === undefined || isText(message.executedBy)) &&
    typeof message.onec === "boolean" &&
    message.fromHistory === true &&
    (message.blocks === undefined ||
      (message.blocks.length > 0 && message.blocks.every((b) => isRecord(b) && isText(b.type)))) &&
    (message.files === undefined ||
      message.files.every(
        (f) => isText(f.filename) && (f.size === undefined || typeof f.size === "number"),
      ))
  );
}

propertyTarget("readHistory", {
  "every message read is well formed, one per stored record, each with its moment": fc.property(
    answer,
    (value) => {
      const { messages, moments } = readHistory(value);
      const list = isRecord(value) && Array.isArray(value.messages) ? value.messages : [];
      return (
        messages.length === list.filter(isRecord).length &&
        moments.length === messages.length &&
        messages.every(wellFormed) &&
        moments.every((m, i) =>
          m === null
            ? messages[i].time === ""
            : !Number.isNaN(m.getTime()) && messages[i].time !== "",
        )
      );
    },
  ),
  "a well-formed entry reads back as it was stored": fc.property(
    fc.record({
      role: fc.constantFrom("user", "assistant"),
      text: fc.string(),
      created_at: isoMoment,
      executed_by: fc.string(),
      blocks: fc.array(fc.record({ type: fc.string(), text: fc.string() }), { minLength: 1 }),
      file_names: fc.array(fc.record({ filename: fc.string(), size: fc.nat() })),
      onec_posted: fc.boolean(),
    }),
    (stored) => {
      const { messages, moments } = readHistory({ messages: [stored] });
      const [message] = messages;
      return (
        message.role === stored.role &&
        message.text === stored.text &&
        message.executedBy === stored.executed_by &&
        message.onec === stored.onec_posted &&
        JSON.stringify(message.blocks) === JSON.stringify(stored.blocks) &&
        JSON.stringify(message.files) === JSON.stringify(stored.file_names) &&
        moments[0]?.toISOString() === stored.created_at
      );
    },
  ),
});
