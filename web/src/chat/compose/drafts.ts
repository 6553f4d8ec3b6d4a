// The text typed in each conversation's composer and not sent yet, kept across switches of chat
// or base, reloads and restarts. The page keeps every draft whole while it lives; local storage
// keeps the most recently edited ones, each cut to a bounded length, so the stored entry cannot
// grow without end.

export const DRAFTS_KEY = "kelva_drafts";
/** Conversations whose drafts outlive the page; the least recently edited go first. */
export const MAX_STORED_DRAFTS = 20;
/** Characters of one draft that outlive the page. */
export const MAX_STORED_DRAFT_LENGTH = 8000;

type Entry = [conversationId: string, text: string];

/** Least recently edited first. */
let drafts: Entry[] | null = null;

function readStored(): Entry[] {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(DRAFTS_KEY) ?? "[]");
    if (!Array.isArray(stored)) return [];
    // Whatever else the entry holds (an older or damaged one) is left out.
    return stored.filter(
      (e): e is Entry =>
        Array.isArray(e) && e.length === 2 && typeof e[0] === "string" && typeof e[1] === "string",
    );
  } catch {
    return [];
  }
}

function loaded(): Entry[] {
  drafts ??= readStored();
  return drafts;
}

function store(entries: Entry[]): void {
  const kept = entries
    .slice(-MAX_STORED_DRAFTS)
    .map(([id, text]): Entry => [id, text.slice(0, MAX_STORED_DRAFT_LENGTH)]);
  try {
    if (kept.length) localStorage.setItem(DRAFTS_KEY, JSON.stringify(kept));
    else localStorage.removeItem(DRAFTS_KEY);
  } catch {
    // Storage full or refused: the drafts still last as long as the page.
  }
}

export const Drafts = {
  read(conversationId: string): string {
    return loaded().find(([id]) => id === conversationId)?.[1] ?? "";
  },
  /** Keeps the text as the conversation's draft; a blank text removes the draft. */
  write(conversationId: string, text: string): void {
    const others = loaded().filter(([id]) => id !== conversationId);
    drafts = text.trim() ? [...others, [conversationId, text]] : others;
    store(drafts);
  },
  clear(conversationId: string): void {
    if (loaded().some(([id]) => id === conversationId)) Drafts.write(conversationId, "");
  },
  /** Every draft goes, from the page and from storage (on sign-out: another person may sign in). */
  clearAll(): void {
    drafts = [];
    store(drafts);
  },
  /** Forgets what the page holds, so the next read comes from storage as after a reload. */
  reloadForTests(): void {
    drafts = null;
  },
};
