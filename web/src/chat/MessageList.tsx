import { memo } from "react";
import type { ListItem } from "./dates";
import { MessageItem } from "./MessageItem";

export interface MessageListProps {
  items: ListItem[];
  /** Index of the last assistant reply, -1 when there is none. */
  lastReply: number;
  chatName: string;
  canPost: boolean;
  onPick: (text: string) => void;
  onDecision: (index: number, accept: boolean) => void;
}

export const DaySeparator = memo(function DaySeparator({ label }: { label: string }) {
  return (
    <div className="flex justify-center">
      <span className="rounded-lg bg-bg-card px-2 py-0.5 text-[11px] text-text-tertiary">
        {label}
      </span>
    </div>
  );
});

/** The day-grouped messages. Left alone by typing, the busy flag and the error box. */
export const MessageList = memo(function MessageList({
  items,
  lastReply,
  chatName,
  canPost,
  onPick,
  onDecision,
}: MessageListProps) {
  return items.map((item) =>
    item.kind === "day" ? (
      <DaySeparator key={item.key} label={item.label} />
    ) : (
      <MessageItem
        key={item.key}
        message={item.message}
        index={item.index}
        live={item.index === lastReply && !item.message.fromHistory}
        chatName={chatName}
        canPost={canPost}
        onPick={onPick}
        onDecision={onDecision}
      />
    ),
  );
});
