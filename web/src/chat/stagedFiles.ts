// Files uploaded and waiting for the next message, per conversation, for the page's lifetime.
// The store outlives the conversation panes, so an upload that ends after its pane was replaced
// still lands in the conversation that started it.
import { useCallback, useSyncExternalStore } from "react";

export interface StagedFile {
  file_id: string;
  filename: string;
  size: number;
}

const NONE: readonly StagedFile[] = Object.freeze([]);
const lists = new Map<string, readonly StagedFile[]>();
const listeners = new Set<() => void>();

function put(conversationId: string, files: readonly StagedFile[]) {
  if (files.length) lists.set(conversationId, files);
  else lists.delete(conversationId);
  for (const listener of listeners) listener();
}

export const StagedFiles = {
  read(conversationId: string): readonly StagedFile[] {
    return lists.get(conversationId) ?? NONE;
  },
  append(conversationId: string, file: StagedFile): void {
    put(conversationId, [...StagedFiles.read(conversationId), file]);
  },
  remove(conversationId: string, fileId: string): void {
    put(
      conversationId,
      StagedFiles.read(conversationId).filter((f) => f.file_id !== fileId),
    );
  },
  clear(conversationId: string): void {
    if (lists.has(conversationId)) put(conversationId, NONE);
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

/** The conversation's staged files, re-read after every change of the store. */
export function useStagedFiles(conversationId: string): readonly StagedFile[] {
  const read = useCallback(() => StagedFiles.read(conversationId), [conversationId]);
  return useSyncExternalStore(StagedFiles.subscribe, read);
}
