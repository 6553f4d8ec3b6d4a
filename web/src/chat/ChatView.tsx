import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { type ApiClient, describeError, type OnecProfile } from "../api";
import type { ChatEntry } from "../app/chats";
import { ConfirmDialog } from "../ui";
import { AgentSettingsDialog } from "./AgentSettingsDialog";
import { ChatHeader } from "./ChatHeader";
import { Composer } from "./Composer";
import { buildContext, fromHistory, fromReply, lastReplyIndex } from "./conversation";
import { clockTime, groupByDay } from "./dates";
import { MessageList } from "./MessageList";
import { StagedFiles, useStagedFiles } from "./stagedFiles";
import {
  type ChatMessage,
  type ChatReply,
  type ChatRequest,
  conversationIdFor,
  type HistoryAnswer,
  type UploadAnswer,
} from "./types";

export interface ChatViewProps {
  client: ApiClient;
  chat: ChatEntry;
  profileId: string;
  baseName: string;
  profiles: OnecProfile[];
  activeProfileId: string;
  onActivateProfile: (profileId: string) => void;
  legacy?: boolean;
  canPost?: boolean;
  canOpenSettings?: boolean;
}

/** The messages and, beside them, each one's moment (null when the history had none). */
interface Conversation {
  messages: ChatMessage[];
  moments: (Date | null)[];
}

const EMPTY: Conversation = { messages: [], moments: [] };
const ignore = () => {};

export function TypingIndicator() {
  return (
    <div className="flex items-center gap-1 pl-10 text-xs italic text-text-tertiary">
      {[0, 150, 300].map((delay) => (
        <span key={delay} className="animate-pulse" style={{ animationDelay: `${delay}ms` }}>
          ●
        </span>
      ))}
      <span className="ml-1">печатает…</span>
    </div>
  );
}

/**
 * The conversation pane of one chat in one 1С base. The workspace builds a new pane for every
 * pair of base and chat, so all state here belongs to one conversation.
 */
export function ChatView({
  client,
  chat,
  profileId,
  baseName,
  profiles,
  activeProfileId,
  onActivateProfile,
  legacy = false,
  canPost = true,
  canOpenSettings = true,
}: ChatViewProps) {
  const conversationId = conversationIdFor(profileId, chat.id);
  const [conversation, setConversation] = useState<Conversation>(EMPTY);
  const [busy, setBusy] = useState(false);
  // Until the stored history is in, nothing is sent: the history replaces the list when it
  // comes, which would drop a message sent before it, and the message's context would miss it.
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [clearOpen, setClearOpen] = useState(false);
  // The agent settings dialog is drawn by its owner while this is set (see below).
  const [settingsOpen, setSettingsOpen] = useState(false);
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
    client.getHistory<HistoryAnswer>(conversationId).then(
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
      exchange(() => client.sendChat<ChatReply>(body));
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
      exchange(() => client.sendConfirm<ChatReply>(conversationId, accept));
    },
    [client, commit, conversationId, exchange],
  );

  const attach = useCallback(
    (file: File) => {
      // Staged in this conversation even if the user has moved on by the time it ends.
      client.uploadFile<UploadAnswer>(file).then(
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

  const clearHistory = async () => {
    setClearOpen(false);
    // A history answer still on its way would bring back what is being deleted.
    loadTicket.current++;
    setLoadingFlag(false);
    await client.deleteHistory(conversationId).catch(ignore);
    // Older builds kept a base's history under the bare chat id too.
    if (legacy && conversationId !== chat.id) await client.deleteHistory(chat.id).catch(ignore);
    if (openId.current === conversationId) commit(EMPTY);
  };

  // Day grouping is worked out once per change of the list, never on typing or busy changes.
  const items = useMemo(
    () => groupByDay(conversation.messages, conversation.moments),
    [conversation],
  );
  const lastReply = useMemo(() => lastReplyIndex(conversation.messages), [conversation]);

  const area = useRef<HTMLDivElement>(null);
  // biome-ignore lint/correctness/useExhaustiveDependencies: scrolls on every change of the list
  useLayoutEffect(() => {
    const el = area.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [conversation]);

  const openSettings = useCallback(() => setSettingsOpen(true), []);

  return (
    <section className="flex h-full min-w-0 flex-1 flex-col bg-bg-chat">
      <ChatHeader
        chat={chat}
        baseName={baseName}
        typing={busy}
        profiles={profiles}
        activeProfileId={activeProfileId}
        onActivateProfile={onActivateProfile}
        onOpenSettings={canOpenSettings ? openSettings : undefined}
        onClearHistory={() => setClearOpen(true)}
      />
      <div
        ref={area}
        data-testid="messages"
        className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4 [overflow-anchor:none]"
      >
        {items.length === 0 && !error && (
          <div className="m-auto text-sm text-text-tertiary">Чем помочь?</div>
        )}
        <MessageList
          items={items}
          lastReply={lastReply}
          chatName={chat.name}
          canPost={canPost}
          onPick={send}
          onDecision={decide}
          area={area}
        />
        {busy && <TypingIndicator />}
        {error && (
          <div role="alert" className="rounded-lg bg-error-bg px-3 py-2 text-xs text-danger">
            {error}
          </div>
        )}
      </div>
      <Composer
        disabled={busy || loading}
        staged={staged}
        onSend={send}
        onAttach={attach}
        onRemoveStaged={removeStaged}
      />
      {settingsOpen && (
        <AgentSettingsDialog client={client} chat={chat} onClose={() => setSettingsOpen(false)} />
      )}
      {clearOpen && (
        <ConfirmDialog
          title="Очистить историю этого чата?"
          text="Сообщения будут удалены безвозвратно."
          confirmLabel="Очистить"
          onConfirm={clearHistory}
          onCancel={() => setClearOpen(false)}
        />
      )}
    </section>
  );
}
