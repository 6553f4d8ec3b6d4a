// The items the message list draws: each message, and a day's label in front of the first
// message of each local day.
import type { DayStarts } from "../dates";
import type { ChatMessage } from "../types";

export type ListItem =
  | { kind: "day"; key: string; label: string }
  | { kind: "message"; key: string; index: number; message: ChatMessage };

/** The list items of the messages from `from` to `to` (exclusive), each day's label in front. */
export function listItems(
  messages: readonly ChatMessage[],
  days: DayStarts,
  from = 0,
  to = messages.length,
): ListItem[] {
  const items: ListItem[] = [];
  for (let index = from; index < to; index++) {
    const label = days.get(index);
    if (label !== undefined) items.push({ kind: "day", key: `sep-${index}`, label });
    items.push({ kind: "message", key: `msg-${index}`, index, message: messages[index] });
  }
  return items;
}
