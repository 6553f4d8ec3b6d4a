// Files uploaded and waiting for the next message, per conversation, for the page's lifetime,
// and beside them the uploads still under way or failed. Both stores outlive the conversation
// panes, so an upload that ends after its pane was replaced still lands in the conversation
// that started it.
import { useCallback, useSyncExternalStore } from "react";
import { ApiError, describeError } from "../../api";

export interface StagedFile {
  file_id: string;
  filename: string;
  size: number;
}

/** A per-conversation map of lists that components can watch. */
function listStore<T>() {
  const none: readonly T[] = Object.freeze([]);
  const lists = new Map<string, readonly T[]>();
  const listeners = new Set<() => void>();
  return {
    read(conversationId: string): readonly T[] {
      return lists.get(conversationId) ?? none;
    },
    put(conversationId: string, items: readonly T[]): void {
      if (items.length) lists.set(conversationId, items);
      else lists.delete(conversationId);
      for (const listener of listeners) listener();
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    clear(): void {
      lists.clear();
      for (const listener of listeners) listener();
    },
  };
}

function useList<T>(store: ReturnType<typeof listStore<T>>, conversationId: string) {
  const read = useCallback(() => store.read(conversationId), [store, conversationId]);
  return useSyncExternalStore(store.subscribe, read);
}

const staged = listStore<StagedFile>();

export const StagedFiles = {
  read: staged.read,
  subscribe: staged.subscribe,
  append(conversationId: string, file: StagedFile): void {
    staged.put(conversationId, [...staged.read(conversationId), file]);
  },
  remove(conversationId: string, fileId: string): void {
    staged.put(
      conversationId,
      staged.read(conversationId).filter((f) => f.file_id !== fileId),
    );
  },
  clear(conversationId: string): void {
    if (staged.read(conversationId).length) staged.put(conversationId, []);
  },
};

/** The conversation's staged files, re-read after every change of the store. */
export function useStagedFiles(conversationId: string): readonly StagedFile[] {
  return useList(staged, conversationId);
}

/** A file on its way to the backend, or one whose upload failed. */
export interface Upload {
  key: number;
  filename: string;
  size: number;
  /** Bytes sent so far. */
  sent: number;
  /** Empty while it runs; why it failed once it did. */
  error: string;
  cancel: () => void;
}

const uploads = listStore<Upload>();

export const Uploads = {
  read: uploads.read,
  add(conversationId: string, upload: Upload): void {
    uploads.put(conversationId, [...uploads.read(conversationId), upload]);
  },
  update(conversationId: string, key: number, change: Partial<Upload>): void {
    uploads.put(
      conversationId,
      uploads.read(conversationId).map((u) => (u.key === key ? { ...u, ...change } : u)),
    );
  },
  remove(conversationId: string, key: number): void {
    uploads.put(
      conversationId,
      uploads.read(conversationId).filter((u) => u.key !== key),
    );
  },
  /** Whether an upload of the conversation is still running. */
  running(conversationId: string): boolean {
    return uploads.read(conversationId).some((u) => !u.error);
  },
};

export function useUploads(conversationId: string): readonly Upload[] {
  return useList(uploads, conversationId);
}

/** Why an upload failed, in the backend's own words where it gave some (`{"error": …}`). */
export function uploadFailureText(failure: unknown): string {
  if (!(failure instanceof ApiError)) return describeError(failure);
  try {
    const answer = JSON.parse(failure.body) as { error?: unknown };
    if (typeof answer.error === "string" && answer.error) return answer.error;
  } catch {
    // not JSON: the body as it came
  }
  return failure.body || failure.message;
}

/**
 * Forgets every staged file and upload of every conversation. The page never needs it (the
 * stores live as long as the page); the unit tests start each test from empty stores with it.
 */
export function resetFileStores(): void {
  staged.clear();
  uploads.clear();
}
