import type { ApiClient, OnecProfile } from "../api";
import type { ChatEntry } from "../app/chats";
import { ChatHeader } from "./ChatHeader";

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

// Placeholder until the conversation pane is built.
export function ChatView(props: ChatViewProps) {
  return (
    <section className="flex min-w-0 flex-1 flex-col bg-bg-chat">
      <ChatHeader
        chat={props.chat}
        baseName={props.baseName}
        typing={false}
        profiles={props.profiles}
        activeProfileId={props.activeProfileId}
        onActivateProfile={props.onActivateProfile}
        onClearHistory={() => {}}
      />
    </section>
  );
}
