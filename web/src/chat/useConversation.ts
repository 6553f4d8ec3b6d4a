// The state of one conversation pane: the messages, the history load, the request under way,
// the files staged for the next message and the clearing of the history.
import { useCallback, useEffect, useRef, useState } from "react";
import { type ApiClient, type ChatReply, type ChatRequest, describeError } from "../api";
import { buildContext, fromHistory, fromReply } from "./conversation";
import { clockTime } from "./dates";
import type { ChatEntry } from "./roster";
import { StagedFiles, useStagedFiles } from "./stagedFiles";
import type { ChatMessage } from "./types";

/** The messages and, beside them, each one's moment (null when the history had none). */
export interface Conversation {
  messages: ChatMessage[];
  moments: (Date | null)[];
}

const EMPTY: Conversation = { messages: [], moments: [] };
const ignore = () => {};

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
  const staged = useStagedFiles(conversationId);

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
    // A request of the conversation left behind no longer holds this pane.
    setBusyFlag(false);
    setLoadingFlag(true);
    client.getHistory(conversationId).then(
      (answer) => {
        if (!current()) return;
        const entries = answer.messages.map(fromHistory);
        commit({ messages: entries.map((e) => e.message), moments: entries.map((e) => e.moment) });
        setLoadingFlag(false);
      },
      (failure: unknown) => {
        if (!current()) return;
        setError(describeError(failure));
        setLoadingFlag(false);
      },
    );
    return () => {
      loadTicket.current++;
      openId.current = null;
    };
  }, [client, conversationId, commit, setBusyFlag, setLoadingFlag]);

  /** Runs a chat or confirmation request; its reply is appended like any other. */
  const exchange = useCallback(
    (request: () => Promise<ChatReply>) => {
      const alive = () => openId.current === conversationId;
      setBusyFlag(true);
      setError("");
      request()
        .then((reply) => {
          if (!alive()) return;
          const now = new Date();
          append(fromReply(reply, now), now);
        })
        .catch((failure: unknown) => {
          if (alive()) setError(describeError(failure));
        })
        .finally(() => {
          if (alive()) setBusyFlag(false);
        });
    },
    [append, conversationId, setBusyFlag],
  );

  const send = useCallback(
    (text: string) => {
      if (busyNow.current || loadingNow.current) return;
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
      StagedFiles.clear(conversationId);
      const body: ChatRequest = {
        message: text,
        agent_id: chat.agentId,
        conversation_id: conversationId,
        history,
        file_ids: files.map((f) => f.file_id),
      };
      exchange(() => client.sendChat(body));
    },
    [append, chat.agentId, client, conversationId, exchange],
  );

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
      // Staged in this conversation even if the user has moved on by the time it ends.
      client.uploadFile(file).then(
        (answer) =>
          StagedFiles.append(conversationId, {
            file_id: answer.file_id,
            filename: answer.filename,
            size: file.size,
          }),
        (failure: unknown) => {
          if (openId.current === conversationId) setError(describeError(failure));
        },
      );
    },
    [client, conversationId],
  );

  const removeStaged = useCallback(
    (fileId: string) => StagedFiles.remove(conversationId, fileId),
    [conversationId],
  );

  const clearHistory = useCallback(async () => {
    // A history answer still on its way would bring back what is being deleted.
    loadTicket.current++;
    setLoadingFlag(false);
    await client.deleteHistory(conversationId).catch(ignore);
    // Older builds kept a base's history under the bare chat id too.
    if (legacy && conversationId !== chat.id) await client.deleteHistory(chat.id).catch(ignore);
    if (openId.current === conversationId) commit(EMPTY);
  }, [chat.id, client, commit, conversationId, legacy, setLoadingFlag]);

  return {
    conversation,
    busy,
    loading,
    error,
    staged,
    send,
    decide,
    attach,
    removeStaged,
    clearHistory,
  };
}
