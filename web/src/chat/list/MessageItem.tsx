import { memo } from "react";
import { Avatar, CopyButton } from "../../ui";
import { ConfirmationCard } from "../reply/ConfirmationCard";
import { FileCard } from "../reply/FileCard";
import { replyPlainText } from "../reply/messageText";
import { ReplyBlocks } from "../reply/ReplyBlocks";
import { ReplyText } from "../reply/ReplyText";
import { SuggestionChips } from "../reply/SuggestionChips";
import { type ChatMessage, firstBlock } from "../types";

export const HEAD_NAME = "Kelva AI";

export interface MessageItemProps {
  message: ChatMessage;
  index: number;
  /** The last reply of the conversation, appended during this visit: chips and a live card. */
  live: boolean;
  chatName: string;
  canPost: boolean;
  onPick: (text: string) => void;
  onDecision: (index: number, accept: boolean) => void;
}

/**
 * One message. Memoised with stable callbacks, so appending a reply re-renders only the new
 * message and the one that stops being the last.
 */
export const MessageItem = memo(function MessageItem({
  message,
  index,
  live,
  chatName,
  canPost,
  onPick,
  onDecision,
}: MessageItemProps) {
  if (message.role === "user") {
    return (
      <div
        data-testid="message"
        data-message-index={index}
        className="flex flex-col items-end gap-1.5"
      >
        <div className="max-w-[80%] rounded-2xl bg-bubble-sent px-3.5 py-2 text-text-on-primary">
          <div data-find className="whitespace-pre-wrap break-words text-sm">
            {message.text}
          </div>
          <div className="text-right text-[11px] text-white/80">{message.time}</div>
        </div>
        {message.files?.map((file, i) => (
          // biome-ignore lint/suspicious/noArrayIndexKey: a message's files never move
          <FileCard key={i} filename={file.filename} size={file.size} />
        ))}
      </div>
    );
  }

  const name = message.executedBy || chatName;
  const confirmation = firstBlock(message.blocks, "confirmation_request");
  const suggestions = live ? firstBlock(message.blocks, "suggestions")?.items : undefined;
  return (
    <div data-testid="message" data-message-index={index} className="flex items-start gap-3">
      <Avatar name={name} size={28} head={name === HEAD_NAME} />
      <div className="flex min-w-0 flex-1 flex-col items-start">
        <div className="mb-1 flex items-baseline gap-2">
          <span className="text-xs font-semibold text-text-primary">{name}</span>
          <span className="text-[11px] text-text-tertiary">{message.time}</span>
          <CopyButton label="Копировать ответ" content={() => replyPlainText(message)} />
        </div>
        <div className="flex max-w-[85%] flex-col gap-2 rounded-2xl border border-divider bg-bubble-recv px-3.5 py-2.5">
          <ReplyText text={message.text} />
          <ReplyBlocks blocks={message.blocks} />
          {confirmation && (
            <ConfirmationCard
              block={confirmation}
              active={live && !message.confirmResolved}
              canPost={canPost}
              onDecision={(accept) => onDecision(index, accept)}
            />
          )}
        </div>
        {message.onec && (
          <div className="mt-1 text-[11px] italic text-accent-green">проведено в 1С</div>
        )}
        {Array.isArray(suggestions) && <SuggestionChips items={suggestions} onPick={onPick} />}
      </div>
    </div>
  );
});
