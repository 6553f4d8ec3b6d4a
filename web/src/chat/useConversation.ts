// The state of one conversation pane: the messages, the history load, the request under way,
// the files staged for the next message and the clearing of the history.
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { type ApiClient, type ChatReply, type ChatRequest, describeError } from "../api";
import { buildContext, fromReply, readHistory, stagedFileOf } from "./conversation";
import { clockTime } from "./dates";
import type { ChatEntry } from "./roster";
import { StagedFiles, Uploads, uploadFailureText, useStagedFiles, useUploads } from "./stagedFiles";
import type { ChatMessage } from "./types";

/** The messages and, beside them, each one's moment (null when the history had none). */
export interface Conversation {
  messages: ChatMessage[];
  moments: (Date | null)[];
}

const EMPTY: Conversation = { messages: [], moments: [] };
// Tells uploads apart, also two of the same file.
let uploadKey = 0;
const ignore = () => {};

export const HISTORY_WAIT_MS = 30_000;
export const HISTORY_TIMEOUT_MESSAGE = "История чата не загрузилась: сервис не ответил.";
export const UPLOAD_UNREAD_MESSAGE = "Файл не прикреплён: сервис не вернул его номер.";

export interface ConversationOptions {
  client: ApiClient;
  chat: ChatEntry;
  conversationId: string;
  /** Older builds kept a base's history under the bare chat id too; clearing removes both. */
  legacy: boolean;
}

export function useConversation({ client, chat, conversationId, legacy }: ConversationOptions) {
  const [conversation, setConversation] = useState<Conversation>(EMPTY);
  const [busy, setBusy] = useState(false);
  // Until the stored history is in, nothing is sent: the history replaces the list when it
  // comes, which would drop a message sent before it, and the message's context would miss it.
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  // The last message, when it failed to go out: "Повторить" sends the same request again.
  const [failedSend, setFailedSend] = useState<ChatRequest | null>(null);
  const staged = useStagedFiles(conversationId);
  const uploads = useUploads(conversationId);

  // The latest list and busy flag, read synchronously by the actions so that two quick clicks
  // cannot both send, and replies append to whatever the list holds when they arrive.
  const current = useRef(EMPTY);
  const busyNow = useRef(false);
  const loadingNow = useRef(true);
  // Only the newest history request may fill the list; clearing the history supersedes it too.
  const loadTicket = useRef(0);
  // Answers that arrive after the pane has gone (or moved on) are dropped.
  const openId = useRef<string | null>(conversationId);

  const commit = useCallback((next: Conversation) => {
    current.current = next;
    setConversation(next);
  }, []);

  const append = useCallback(
    (message: ChatMessage, moment: Date) => {
      const { messages, moments } = current.current;
      commit({ messages: [...messages, message], moments: [...moments, moment] });
    },
    [commit],
  );

  const setBusyFlag = useCallback((value: boolean) => {
    busyNow.current = value;
    setBusy(value);
  }, []);

  const setLoadingFlag = useCallback((value: boolean) => {
    loadingNow.current = value;
    setLoading(value);
  }, []);

  useEffect(() => {
    const ticket = ++loadTicket.current;
    const current = () => ticket === loadTicket.current;
    openId.current = conversationId;
    commit(EMPTY);
    setError("");
    setFailedSend(null);
    // A request of the conversation left behind no longer holds this pane.
    setBusyFlag(false);
    setLoadingFlag(true);
    // A history that never comes must not hold the composer: after HISTORY_WAIT_MS the pane
    // gives up on it (a late answer is dropped, it would replace what was sent meanwhile).
    const timer = setTimeout(() => {
      if (!current()) return;
      loadTicket.current++;
      setError(HISTORY_TIMEOUT_MESSAGE);
      setLoadingFlag(false);
    }, HISTORY_WAIT_MS);
    client
      .getHistory(conversationId)
      .then((answer) => {
        if (!current()) return;
        commit(readHistory(answer));
        setLoadingFlag(false);
      })
      .catch((failure: unknown) => {
        if (!current()) return;
        setError(describeError(failure));
        setLoadingFlag(false);
      })
      .finally(() => clearTimeout(timer));
    return () => {
      clearTimeout(timer);
      loadTicket.current++;
      openId.current = null;
    };
  }, [client, conversationId, commit, setBusyFlag, setLoadingFlag]);

  /**
   * Runs a chat or confirmation request; its reply is appended like any other. A chat request
   * (`sent`) keeps its staged files until it is delivered, and can be sent again when it fails;
   * a confirmation never is: a posting must not be repeated by accident.
   */
  const exchange = useCallback(
    (request: () => Promise<ChatReply>, sent?: ChatRequest) => {
      const alive = () => openId.current === conversationId;
      setBusyFlag(true);
      setError("");
      setFailedSend(null);
      request()
        .then((reply) => {
          // Delivered: its files go from the staged list, also when the pane has gone.
          for (const id of sent?.file_ids ?? []) StagedFiles.remove(conversationId, id);
          if (!alive()) return;
          const now = new Date();
          // Drawn in the task that reads the answer, busy flag and all: a frame let in between
          // would show the reply a frame later.
          flushSync(() => {
            append(fromReply(reply, now), now);
            setBusyFlag(false);
          });
        })
        .catch((failure: unknown) => {
          if (!alive()) return;
          setError(describeError(failure));
          if (sent) setFailedSend(sent);
        })
        .finally(() => {
          if (alive()) setBusyFlag(false);
        });
    },
    [append, conversationId, setBusyFlag],
  );

  const send = useCallback(
    (text: string) => {
      // No message leaves before the files the user added to it are in.
      if (busyNow.current || loadingNow.current || Uploads.running(conversationId)) return;
      const now = new Date();
      const history = buildContext(current.current.messages);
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
        agent_id: chat.agentId,
        conversation_id: conversationId,
        history,
        file_ids: files.map((f) => f.file_id),
      };
      exchange(() => client.sendChat(body), body);
    },
    [append, chat.agentId, client, conversationId, exchange],
  );

  /** The failed last message once more: the same text, files and context, no second bubble. */
  const retry = useCallback(() => {
    if (!failedSend || busyNow.current) return;
    exchange(() => client.sendChat(failedSend), failedSend);
  }, [client, exchange, failedSend]);

  const decide = useCallback(
    (index: number, accept: boolean) => {
      if (busyNow.current) return;
      const messages = current.current.messages.map((m, i) =>
        i === index ? { ...m, confirmResolved: true } : m,
      );
      commit({ ...current.current, messages });
      exchange(() => client.sendConfirm(conversationId, accept));
    },
    [client, commit, conversationId, exchange],
  );

  const attach = useCallback(
    (file: File) => {
      const key = ++uploadKey;
      const controller = new AbortController();
      Uploads.add(conversationId, {
        key,
        filename: file.name,
        size: file.size,
        sent: 0,
        error: "",
        cancel: () => {
          controller.abort();
          Uploads.remove(conversationId, key);
        },
      });
      const onProgress = (sent: number) => Uploads.update(conversationId, key, { sent });
      // Staged in this conversation even if the user has moved on by the time it ends.
      const fail = (text: string) => {
        if (openId.current === conversationId) setError(text);
      };
      client.uploadFile(file, undefined, { onProgress, signal: controller.signal }).then(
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
          if (controller.signal.aborted) return;
          Uploads.update(conversationId, key, { error: uploadFailureText(failure) });
          fail(describeError(failure));
        },
      );
    },
    [client, conversationId],
  );

  const dismissUpload = useCallback(
    (key: number) => Uploads.remove(conversationId, key),
    [conversationId],
  );

  const removeStaged = useCallback(
    (fileId: string) => StagedFiles.remove(conversationId, fileId),
    [conversationId],
  );

  const clearHistory = useCallback(async () => {
    // A history answer still on its way would bring back what is being deleted.
    loadTicket.current++;
    setLoadingFlag(false);
    // Only what the list held when clearing began goes; messages sent meanwhile stay.
    const cleared = current.current.messages.length;
    await client.deleteHistory(conversationId).catch(ignore);
    // Older builds kept a base's history under the bare chat id too.
    if (legacy && conversationId !== chat.id) await client.deleteHistory(chat.id).catch(ignore);
    if (openId.current !== conversationId) return;
    const { messages, moments } = current.current;
    // A failed message that was cleared away is not sent again.
    if (cleared > 0) setFailedSend(null);
    commit({ messages: messages.slice(cleared), moments: moments.slice(cleared) });
  }, [chat.id, client, commit, conversationId, legacy, setLoadingFlag]);

  return {
    conversation,
    busy,
    loading,
    error,
    canRetry: failedSend !== null,
    staged,
    uploads,
    send,
    retry,
    decide,
    attach,
    removeStaged,
    dismissUpload,
    clearHistory,
  };
}
