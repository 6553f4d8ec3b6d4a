import type { ApiClient } from "../api";
import type { ChatEntry } from "../app/chats";
import { ScreenHeader } from "../ui";

export interface UsersScreenProps {
  client: ApiClient;
  chats: ChatEntry[];
  onBack: () => void;
}

// Placeholder until the users screen is built.
export function UsersScreen({ onBack }: UsersScreenProps) {
  return (
    <section className="flex min-w-0 flex-1 flex-col bg-bg-chat">
      <ScreenHeader title="Пользователи" onBack={onBack} />
    </section>
  );
}
