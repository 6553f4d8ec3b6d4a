import { memo } from "react";
import { createPortal } from "react-dom";
import { ignore } from "../../api/errors";
import type { DayStarts } from "../dates";
import { listItems } from "../list/items";
import { Run } from "../list/MessageList";
import type { ChatMessage } from "../types";

export interface PrintViewProps {
  messages: readonly ChatMessage[];
  days: DayStarts;
  chatName: string;
  baseName: string;
  canPost: boolean;
}

/**
 * The whole conversation for paper, every message drawn (the list on screen draws only those near
 * the view). It sits beside the application, hidden on screen; in print only it is shown.
 */
export const PrintView = memo(function PrintView({
  messages,
  days,
  chatName,
  baseName,
  canPost,
}: PrintViewProps) {
  return createPortal(
    <div data-print-view className="flex flex-col gap-3 bg-bg-chat p-4 text-text-primary">
      <div className="border-b border-divider pb-2">
        <div className="text-base font-semibold">{chatName}</div>
        {baseName && <div className="text-xs text-text-tertiary">База 1С: {baseName}</div>}
      </div>
      {/* One run of every message, none of them live: no chips, no card to answer. */}
      <Run
        run={0}
        items={listItems(messages, days)}
        liveIndex={-1}
        chatName={chatName}
        canPost={canPost}
        onPick={ignore}
        onDecision={ignore}
      />
    </div>,
    document.body,
  );
});
