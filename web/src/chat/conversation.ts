// Turning backend records into the pane's messages and the pane's messages into a request.

import { type ChatReply, type ChatRequest, type HistoryMessage, isRecord } from "../api";
import type { StagedFile } from "./compose/stagedFiles";
import { clockTime, parseTimestamp } from "./dates";
import { asText, blockList, type ChatMessage, fileRefs } from "./types";

/** Only the latest messages travel as context, however long the conversation is. */
export const CONTEXT_LIMIT = 30;

export function buildContext(messages: readonly ChatMessage[]): ChatRequest["history"] {
  return messages.slice(-CONTEXT_LIMIT).map((m) => {
    const entry: ChatRequest["history"][number] = { role: m.role };
    if (m.text !== undefined) entry.content = m.text;
    return entry;
  });
}

/**
 * The messages of a history answer and, beside them, each one's moment, read in one pass;
 * entries that are no records are passed over.
 */
export function readHistory(answer: unknown): {
  messages: ChatMessage[];
  moments: (Date | null)[];
} {
  const list = isRecord(answer) ? answer.messages : undefined;
  const messages: ChatMessage[] = [];
  const moments: (Date | null)[] = [];
  if (!Array.isArray(list)) return { messages, moments };
  for (const entry of list) {
    if (!isRecord(entry)) continue;
    const moment = parseTimestamp(entry.created_at);
    messages.push(fromHistory(entry as unknown as HistoryMessage, moment));
    moments.push(moment);
  }
  return { messages, moments };
}

/** The staged file an upload answer describes, or null when it names no file id. */
export function stagedFileOf(answer: unknown, file: File): StagedFile | null {
  if (!isRecord(answer) || typeof answer.file_id !== "string" || answer.file_id === "") return null;
  return {
    file_id: answer.file_id,
    filename: asText(answer.filename) || file.name,
    size: file.size,
  };
}

/** A stored entry as a message, given its moment as read from `created_at`. */
export function fromHistory(entry: HistoryMessage, moment: Date | null): ChatMessage {
  const blocks = blockList(entry.blocks);
  const files = fileRefs(entry.file_names);
  const message: ChatMessage = {
    role: asText(entry.role),
    text: typeof entry.text === "string" ? entry.text : undefined,
    time: moment ? clockTime(moment) : "",
    onec: entry.onec_posted === true,
    fromHistory: true,
  };
  if (entry.executed_by !== undefined) message.executedBy = asText(entry.executed_by);
  if (blocks.length) message.blocks = blocks;
  if (files) message.files = files;
  return message;
}

export function fromReply(answer: ChatReply, now: Date): ChatMessage {
  const reply: Partial<ChatReply> = isRecord(answer) ? answer : {};
  const blocks = blockList(reply.blocks);
  return {
    role: "assistant",
    text: typeof reply.reply === "string" ? reply.reply : undefined,
    time: clockTime(now),
    executedBy: asText(reply.executed_by),
    blocks: blocks.length ? blocks : undefined,
    onec: reply.onec_posted === true,
    fromHistory: false,
  };
}

/** The index of the last assistant reply, or -1. */
export function lastReplyIndex(messages: readonly ChatMessage[]): number {
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].role === "assistant") return i;
  }
  return -1;
}
