import type { ChatEntry } from "../app/chats";

export interface ChatListProps {
  chats: ChatEntry[];
  activeId: string;
  onSelect: (chat: ChatEntry) => void;
}

// Placeholder until the chat list is built: the roster as plain buttons. The browser tests find
// the list as the navigation landmark "Чаты" with one button per chat.
export function ChatList({ chats, activeId, onSelect }: ChatListProps) {
  return (
    <nav
      aria-label="Чаты"
      className="flex w-72 shrink-0 flex-col border-r border-divider bg-bg-sidebar"
    >
      {chats.map((chat) => (
        <button
          key={chat.id}
          type="button"
          aria-current={chat.id === activeId}
          onClick={() => onSelect(chat)}
          className="px-3 py-2.5 text-left text-sm"
        >
          {chat.name}
        </button>
      ))}
    </nav>
  );
}
