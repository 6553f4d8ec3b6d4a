// How the conversation pane holds its messages, and the readers of the backend's reply fields.
// Everything here arrives from the backend as JSON, so readers never trust a field's type.

/** The block types this client draws or acts on. */
export type BlockType =
  | "status_banner"
  | "operations_table"
  | "entity_card"
  | "code"
  | "confirmation_request"
  | "suggestions";

/**
 * A typed piece of a reply; the fields depend on `type` and are read defensively. The backend
 * may send types this client does not know: they are held as they came and drawn nowhere.
 */
export interface ReplyBlock {
  type: BlockType | (string & {});
  [field: string]: unknown;
}

/**
 * "user" for the user's messages, "assistant" for replies; any other role read from the history
 * is held as it came (it goes back so in the context) and shown as a reply.
 */
export type Role = "user" | "assistant" | (string & {});

export interface FileRef {
  filename?: string;
  size?: number;
}

export interface ChatMessage {
  role: Role;
  text?: string;
  /** "HH:MM" local time, or empty when the moment is unknown. */
  time: string;
  executedBy?: string;
  blocks?: ReplyBlock[];
  files?: FileRef[];
  onec: boolean;
  fromHistory: boolean;
  confirmResolved?: boolean;
}

/** Each chat of each 1С base is its own conversation: "profile:chat", or the chat alone. */
export function conversationIdFor(profileId: string, chatId: string): string {
  return profileId ? `${profileId}:${chatId}` : chatId;
}

/** A backend value as display text: strings and numbers as they are, anything else as nothing. */
export function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

const isBlock = (b: unknown): b is ReplyBlock =>
  typeof b === "object" && b !== null && typeof (b as ReplyBlock).type === "string";

/** The well-formed blocks of a message; a malformed list counts as none. */
export function blockList(blocks: unknown): ReplyBlock[] {
  if (!Array.isArray(blocks)) return [];
  // A list that is all blocks, as nearly every one is, is taken as it came rather than copied.
  return blocks.every(isBlock) ? blocks : blocks.filter(isBlock);
}

/** The first block of a type: only one confirmation and one suggestion row count per message. */
export function firstBlock(
  blocks: ReplyBlock[] | undefined,
  type: BlockType,
): ReplyBlock | undefined {
  return blocks?.find((b) => b.type === type);
}

/** A history entry's attachments, each read as {filename, size}. */
export function fileRefs(files: unknown): FileRef[] | undefined {
  if (!Array.isArray(files)) return undefined;
  return files.map((f) => {
    if (typeof f === "string") return { filename: f };
    const record = (typeof f === "object" && f !== null ? f : {}) as Record<string, unknown>;
    return {
      filename: asText(record.filename),
      size: typeof record.size === "number" ? record.size : undefined,
    };
  });
}
