import { memo, useId } from "react";
import { Avatar } from "../ui";
import type { ChatEntry } from "./roster";

export interface ChatListProps {
  chats: ChatEntry[];
  activeId: string;
  onSelect: (chat: ChatEntry) => void;
}

/**
 * The roster column: the head assistant first, then the enabled agents. Found by the browser
 * tests as the navigation landmark "Чаты" with one button per chat, named by the chat's name.
 */
export const ChatList = memo(function ChatList({ chats, activeId, onSelect }: ChatListProps) {
  const idPrefix = useId();
  return (
    <nav
      aria-label="Чаты"
      // Narrower with the window; on the narrowest (a small window at a large zoom) the avatars
      // alone, each with its chat's name as the tooltip and, unseen, as the button's name.
      className="flex h-full w-16 shrink-0 flex-col border-r border-divider bg-bg-sidebar md:w-44 lg:w-56 xl:w-72"
    >
      <h1 className="px-4 py-3 text-lg font-bold text-text-primary">
        <span className="sr-only md:not-sr-only">Kelva</span>
      </h1>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {chats.map((chat, i) => {
          const active = chat.id === activeId;
          const descriptionId = `${idPrefix}-${i}-description`;
          return (
            <button
              key={chat.id}
              type="button"
              aria-current={active ? "true" : undefined}
              aria-describedby={descriptionId}
              title={chat.name}
              onClick={() => onSelect(chat)}
              className={`flex w-full items-center gap-3 px-3 py-2.5 text-left transition-colors ${active ? "bg-primary" : "hover:bg-primary/5"}`}
            >
              <Avatar name={chat.name} size={40} head={chat.head === true} />
              <span className="sr-only min-w-0 flex-1 md:not-sr-only">
                <span
                  className={`block truncate text-sm font-semibold ${active ? "text-white" : "text-text-primary"}`}
                >
                  {chat.name}
                </span>
                <span
                  id={descriptionId}
                  // Read as the button's description, not as part of its name.
                  aria-hidden="true"
                  className={`block truncate text-xs ${active ? "text-white/70" : "text-text-tertiary"}`}
                >
                  {chat.description}
                </span>
              </span>
            </button>
          );
        })}
      </div>
    </nav>
  );
});
