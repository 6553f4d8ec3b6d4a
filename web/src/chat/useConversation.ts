// The state of one conversation pane: the messages, the history load, the request under way,
// the files staged for the next message and the clearing of the history. One small store per
// conversation holds it; every request it starts has its own AbortController, and closing the
// store (the pane goes or moves to another conversation) aborts them all, so an answer that
// comes later is dropped.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { type ApiClient, type ChatReply, type ChatRequest, describeError, ignore } from "../api";
import {
  StagedFiles,
  Uploads,
  uploadFailureText,
  useStagedFiles,
  useUploads,
} from "./compose/stagedFiles";
import { buildContext, fromReply, readHistory, stagedFileOf } from "./conversation";
import { clockTime, type DayGroups, type DayStarts, regroupByDay } from "./dates";
import { signalReply } from "./replySign";
import type { ChatEntry } from "./roster";
import type { ChatMessage } from "./types";

/** A message and its moment (null when the history had none). */
export interface Entry {
  message: ChatMessage;
  moment: Date | null;
}

export interface ConversationState {
  entries: readonly Entry[];
  /** A chat or confirmation request is under way. */
  busy: boolean;
  /**
   * The stored history is not in yet. Until it is, nothing is sent: the history replaces the
   * list when it comes, which would drop a message sent before it, and the message's context
   * would miss it.
   */
  loading: boolean;
  error: string;
  /** The last message, when it failed to go out: "Повторить" sends the same request again. */
  failedSend: ChatRequest | null;
}

const OPENING: ConversationState = {
  entries: [],
  busy: false,
  loading: true,
  error: "",
  failedSend: null,
};
// Tells uploads apart, also two of the same file.
let uploadKey = 0;
export const HISTORY_WAIT_MS = 30_000;
export const HISTORY_TIMEOUT_MESSAGE = "История чата не загрузилась: сервис не ответил.";
export const UPLOAD_UNREAD_MESSAGE = "Файл не прикреплён: сервис не вернул его номер.";

export type ConversationStore = ReturnType<typeof conversationStore>;

/**
 * The store of one conversation; `open` loads its history, `close` drops what is under way.
 * `onReply` hears of each reply that lands (not of the history).
 */
export function conversationStore(
  client: ApiClient,
  conversationId: string,
  onReply?: (message: ChatMessage) => void,
) {
  let state = OPENING;
  const listeners = new Set<() => void>();
  const requests = new Set<AbortController>();
  let history: AbortController | null = null;
  let groups: DayGroups | null = null;
  let grouped: { entries: readonly Entry[]; today: string } | null = null;

  const set = (change: Partial<ConversationState>) => {
    state = { ...state, ...change };
    for (const listener of listeners) listener();
  };
  const append = (message: ChatMessage, moment: Date) =>
    set({ entries: [...state.entries, { message, moment }] });

  /** A new request's controller; it stays known to `close` until `done`. */
  const start = () => {
    const controller = new AbortController();
    requests.add(controller);
    return controller;
  };
  const done = (controller: AbortController) => requests.delete(controller);

  /**
   * Runs a chat or confirmation request; its reply is appended like any other. A chat request
   * (`sent`) keeps its staged files until it is delivered, and can be sent again when it fails;
   * a confirmation never is: a posting must not be repeated by accident.
   */
  const exchange = (request: () => Promise<ChatReply>, sent?: ChatRequest) => {
    const controller = start();
    const { signal } = controller;
    set({ busy: true, error: "", failedSend: null });
    request()
      .then((reply) => {
        // Delivered: its files go from the staged list, also when the pane has gone.
        for (const id of sent?.file_ids ?? []) StagedFiles.remove(conversationId, id);
        if (signal.aborted) return;
        const now = new Date();
        const message = fromReply(reply, now);
        // Drawn in the task that reads the answer, busy flag and all: a frame let in between
        // would show the reply a frame later.
        flushSync(() => {
          append(message, now);
          set({ busy: false });
        });
        onReply?.(message);
      })
      .catch((failure: unknown) => {
        if (!signal.aborted) set({ error: describeError(failure), failedSend: sent ?? null });
      })
      .finally(() => {
        done(controller);
        if (!signal.aborted && state.busy) set({ busy: false });
      });
  };

  return {
    read: () => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    /** Starts afresh and loads the stored history. */
    open(): void {
      state = OPENING;
      set({});
      const controller = start();
      history = controller;
      const { signal } = controller;
      const finish = (change: Partial<ConversationState>) => {
        done(controller);
        if (history === controller) history = null;
        set({ ...change, loading: false });
      };
      // A history that never comes must not hold the composer: after HISTORY_WAIT_MS the pane
      // gives up on it (a late answer is dropped, it would replace what was sent meanwhile).
      const timer = setTimeout(() => {
        controller.abort();
        finish({ error: HISTORY_TIMEOUT_MESSAGE });
      }, HISTORY_WAIT_MS);
      signal.addEventListener("abort", () => clearTimeout(timer), { once: true });
      client
        .getHistory(conversationId)
        .then((answer) => {
          if (signal.aborted) return;
          const { messages, moments } = readHistory(answer);
          finish({ entries: messages.map((message, i) => ({ message, moment: moments[i] })) });
        })
        .catch((failure: unknown) => {
          if (!signal.aborted) finish({ error: describeError(failure) });
        })
        .finally(() => clearTimeout(timer));
    },

    /** Drops every request under way: their answers no longer belong to a pane. */
    close(): void {
      for (const controller of requests) controller.abort();
      requests.clear();
      history = null;
    },

    send(text: string, agentId: string): void {
      // No message leaves before the files the user added to it are in.
      if (state.busy || state.loading || Uploads.running(conversationId)) return;
      const now = new Date();
      const context = buildContext(state.entries.map((e) => e.message));
      const files = StagedFiles.read(conversationId);
      append(
        {
          role: "user",
          text,
          time: clockTime(now),
          files: files.length
            ? files.map((f) => ({ filename: f.filename, size: f.size }))
            : undefined,
          onec: false,
          fromHistory: false,
        },
        now,
      );
      const body: ChatRequest = {
        message: text,
        agent_id: agentId,
        conversation_id: conversationId,
        history: context,
        file_ids: files.map((f) => f.file_id),
      };
      exchange(() => client.sendChat(body), body);
    },

    /** The failed last message once more: the same text, files and context, no second bubble. */
    retry(): void {
      const body = state.failedSend;
      if (!body || state.busy) return;
      exchange(() => client.sendChat(body), body);
    },

    decide(index: number, accept: boolean): void {
      if (state.busy) return;
      const entries = state.entries.map((e, i) =>
        i === index ? { ...e, message: { ...e.message, confirmResolved: true } } : e,
      );
      set({ entries });
      exchange(() => client.sendConfirm(conversationId, accept));
    },

    attach(file: File): void {
      const key = ++uploadKey;
      // Cancelled by the user only: the file is staged in this conversation even if the pane
      // has moved on by the time it ends.
      const upload = new AbortController();
      // The pane's interest in the outcome, dropped when it closes.
      const watch = start();
      Uploads.add(conversationId, {
        key,
        filename: file.name,
        size: file.size,
        sent: 0,
        error: "",
        cancel: () => {
          upload.abort();
          Uploads.remove(conversationId, key);
        },
      });
      const onProgress = (sent: number) => Uploads.update(conversationId, key, { sent });
      const fail = (text: string) => {
        if (!watch.signal.aborted) set({ error: text });
      };
      client
        .uploadFile(file, undefined, { onProgress, signal: upload.signal })
        .then(
          (answer: unknown) => {
            const staged = stagedFileOf(answer, file);
            // Without the backend's id the file could not be sent with a message.
            if (staged) {
              Uploads.remove(conversationId, key);
              StagedFiles.append(conversationId, staged);
            } else {
              Uploads.update(conversationId, key, { error: UPLOAD_UNREAD_MESSAGE });
              fail(UPLOAD_UNREAD_MESSAGE);
            }
          },
          (failure: unknown) => {
            if (upload.signal.aborted) return;
            Uploads.update(conversationId, key, { error: uploadFailureText(failure) });
            fail(describeError(failure));
          },
        )
        .finally(() => done(watch));
    },

    /**
     * Deletes the stored history (and `alsoId`'s, when given). Only what the list held when
     * clearing began goes; messages sent meanwhile stay.
     */
    async clearHistory(alsoId: string | null): Promise<void> {
      // A history answer still on its way would bring back what is being deleted.
      history?.abort();
      if (state.loading) set({ loading: false });
      const controller = start();
      const cleared = state.entries.length;
      await client.deleteHistory(conversationId).catch(ignore);
      if (alsoId !== null) await client.deleteHistory(alsoId).catch(ignore);
      done(controller);
      if (controller.signal.aborted) return;
      // A failed message that was cleared away is not sent again.
      const failedSend = cleared > 0 ? null : state.failedSend;
      set({ entries: state.entries.slice(cleared), failedSend });
    },

    /**
     * Where the day labels go, as of the local day `today`; worked out again only when the list
     * or the day has changed, and then for the appended messages alone on the same day.
     */
    days(today: string): DayStarts {
      const { entries } = state;
      if (!groups || grouped?.entries !== entries || grouped.today !== today) {
        const messages = entries.map((e) => e.message);
        const moments = entries.map((e) => e.moment);
        groups = regroupByDay(groups, messages, moments);
        grouped = { entries, today };
      }
      return groups.days;
    },
  };
}

export interface ConversationOptions {
  client: ApiClient;
  chat: ChatEntry;
  conversationId: string;
  /** Older builds kept a base's history under the bare chat id too; clearing removes both. */
  legacy: boolean;
}

export function useConversation({ client, chat, conversationId, legacy }: ConversationOptions) {
  // The name as it is when the reply lands; a renamed chat does not start a new store.
  const chatName = useRef(chat.name);
  chatName.current = chat.name;
  const store = useMemo(
    () => conversationStore(client, conversationId, (m) => signalReply(chatName.current, m)),
    [client, conversationId],
  );
  useEffect(() => {
    store.open();
    return store.close;
  }, [store]);
  const state = useSyncExternalStore(store.subscribe, store.read);
  const staged = useStagedFiles(conversationId);
  const uploads = useUploads(conversationId);

  const send = useCallback((text: string) => store.send(text, chat.agentId), [store, chat.agentId]);
  const dismissUpload = useCallback(
    (key: number) => Uploads.remove(conversationId, key),
    [conversationId],
  );
  const removeStaged = useCallback(
    (fileId: string) => StagedFiles.remove(conversationId, fileId),
    [conversationId],
  );
  const clearHistory = useCallback(
    () => store.clearHistory(legacy && conversationId !== chat.id ? chat.id : null),
    [store, legacy, conversationId, chat.id],
  );

  return {
    ...state,
    staged,
    uploads,
    days: store.days,
    send,
    decide: store.decide,
    retry: store.retry,
    canRetry: state.failedSend !== null,
    attach: store.attach,
    removeStaged,
    dismissUpload,
    clearHistory,
  };
}
