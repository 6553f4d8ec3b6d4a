import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ApiClient, OnecProfile } from "../api";
import { Button, ConfirmDialog } from "../ui";
import { AgentSettingsDialog } from "./AgentSettingsDialog";
import { ChatHeader } from "./ChatHeader";
import { Composer } from "./compose/Composer";
import { DROP_OUTLINE, useFileDrop } from "./compose/useFileDrop";
import { lastReplyIndex } from "./conversation";
import { dayKey } from "./dates";
import { TableFileTitle } from "./export/SaveTableButtons";
import { FindBar } from "./FindBar";
import { MessageList, type MessageListHandle } from "./list/MessageList";
import { PrintView } from "./print/PrintView";
import { usePrint } from "./print/usePrint";
import type { ChatEntry } from "./roster";
import { conversationIdFor } from "./types";
import { useComposerFocus } from "./useComposerFocus";
import { useConversation } from "./useConversation";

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
  /** What the workspace's health watch last saw; the header shows it. */
  online?: boolean;
}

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

/** The local day, renewed just after each midnight so that "Сегодня" moves on with it. */
function useToday(): string {
  const [today, setToday] = useState(() => dayKey(new Date()));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      const now = new Date();
      const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
      timer = setTimeout(
        () => {
          setToday(dayKey(new Date()));
          arm();
        },
        midnight.getTime() - now.getTime() + 100,
      );
    };
    arm();
    return () => clearTimeout(timer);
  }, []);
  return today;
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
  online = true,
}: ChatViewProps) {
  const conversationId = conversationIdFor(profileId, chat.id);
  const {
    entries,
    days: daysOf,
    busy,
    loading,
    error,
    canRetry,
    retry,
    staged,
    uploads,
    send,
    decide,
    attach,
    removeStaged,
    dismissUpload,
    clearHistory,
  } = useConversation({ client, chat, conversationId, legacy });
  const composerFocus = useComposerFocus(busy || loading);
  const [clearOpen, setClearOpen] = useState(false);
  // The agent settings dialog is drawn by its owner while this is set (see below).
  const [settingsOpen, setSettingsOpen] = useState(false);

  // Day grouping is worked out once per change of the list or of the day, never on typing or
  // busy changes; appended messages are grouped alone, a new day ("Сегодня" moves) regroups all.
  const today = useToday();
  const days = daysOf(today);
  const messages = useMemo(() => entries.map((e) => e.message), [entries]);
  const lastReply = useMemo(() => lastReplyIndex(messages), [messages]);

  const area = useRef<HTMLDivElement>(null);
  // Down to the newest message on every change of the list (an empty one has nothing to show).
  useLayoutEffect(() => {
    const el = area.current;
    if (el && entries.length > 0) el.scrollTop = el.scrollHeight;
  }, [entries]);

  const openSettings = useCallback(() => setSettingsOpen(true), []);

  // Find: Ctrl+F (the page's own find, there being no other in the shell) or the header's icon.
  const [findOpen, setFindOpen] = useState(false);
  const list = useRef<MessageListHandle>(null);
  const pane = useRef<HTMLElement>(null);
  const openFind = useCallback(() => {
    setFindOpen(true);
    // Open already: back to its field.
    pane.current?.querySelector<HTMLInputElement>("input[type=search]")?.focus();
  }, []);
  const closeFind = useCallback(() => {
    setFindOpen(false);
    pane.current?.querySelector<HTMLTextAreaElement>("textarea")?.focus();
  }, []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.code === "KeyF") {
        event.preventDefault();
        openFind();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openFind]);

  const drop = useFileDrop(attach);
  const { printing, print } = usePrint();

  return (
    <section
      ref={pane}
      {...drop.handlers}
      className={`relative flex h-full min-w-0 flex-1 flex-col bg-bg-chat ${drop.over ? DROP_OUTLINE : ""}`}
    >
      <ChatHeader
        chat={chat}
        baseName={baseName}
        typing={busy}
        online={online}
        profiles={profiles}
        activeProfileId={activeProfileId}
        onActivateProfile={onActivateProfile}
        onOpenSettings={canOpenSettings ? openSettings : undefined}
        onClearHistory={() => setClearOpen(true)}
        onFind={openFind}
        onPrint={print}
      />
      {findOpen && <FindBar messages={messages} area={area} list={list} onClose={closeFind} />}
      <div
        ref={area}
        data-testid="messages"
        // On a wide window lines stay readable: the column keeps to about 900 pixels, centred,
        // and the whole pane still scrolls it.
        className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-[max(1rem,calc((100%-900px)/2))] py-4 [overflow-anchor:none]"
      >
        {messages.length === 0 && !error && (
          <div className="m-auto text-sm text-text-tertiary">Чем помочь?</div>
        )}
        <TableFileTitle value={chat.name}>
          <MessageList
            messages={messages}
            days={days}
            lastReply={lastReply}
            chatName={chat.name}
            canPost={canPost}
            onPick={send}
            onDecision={decide}
            area={area}
            ref={list}
          />
        </TableFileTitle>
        {busy && <TypingIndicator />}
        {error && (
          <div className="flex items-center gap-3 rounded-lg bg-error-bg px-3 py-2 text-xs text-danger">
            <span role="alert" className="min-w-0 flex-1">
              {error}
            </span>
            {canRetry && !busy && (
              <Button type="button" onClick={retry}>
                Повторить
              </Button>
            )}
          </div>
        )}
      </div>
      <Composer
        disabled={busy || loading}
        staged={staged}
        uploads={uploads}
        onDismissUpload={dismissUpload}
        onSend={send}
        onAttach={attach}
        onRemoveStaged={removeStaged}
        draftKey={conversationId}
        inputRef={composerFocus.input}
      />
      {printing && (
        <TableFileTitle value={chat.name}>
          <PrintView
            messages={messages}
            days={days}
            chatName={chat.name}
            baseName={baseName}
            canPost={canPost}
          />
        </TableFileTitle>
      )}
      {settingsOpen && (
        <AgentSettingsDialog
          client={client}
          chat={chat}
          onClose={() => {
            setSettingsOpen(false);
            composerFocus.focus();
          }}
        />
      )}
      {clearOpen && (
        <ConfirmDialog
          title="Очистить историю этого чата?"
          text="Сообщения будут удалены безвозвратно."
          confirmLabel="Очистить"
          onConfirm={() => {
            setClearOpen(false);
            composerFocus.focus();
            clearHistory();
          }}
          onCancel={() => {
            setClearOpen(false);
            composerFocus.focus();
          }}
        />
      )}
    </section>
  );
}
