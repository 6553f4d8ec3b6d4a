import type { OnecProfile } from "../api";
import type { ChatEntry } from "../app/chats";

export interface ChatHeaderProps {
  chat: ChatEntry;
  baseName: string;
  typing: boolean;
  profiles: OnecProfile[];
  activeProfileId: string;
  onActivateProfile?: (profileId: string) => void;
  onOpenSettings?: () => void;
  onClearHistory: () => void;
}

// Placeholder until the chat header is built.
export function ChatHeader({ chat }: ChatHeaderProps) {
  return (
    <header className="flex h-16 shrink-0 items-center border-b border-divider bg-bg-sidebar px-4">
      {chat.name}
    </header>
  );
}
