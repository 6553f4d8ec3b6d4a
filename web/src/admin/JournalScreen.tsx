import type { ApiClient } from "../api";
import { ScreenHeader } from "../ui";

export interface JournalScreenProps {
  client: ApiClient;
  onBack: () => void;
}

// Placeholder until the journal is built.
export function JournalScreen({ onBack }: JournalScreenProps) {
  return (
    <section className="flex min-w-0 flex-1 flex-col bg-bg-chat">
      <ScreenHeader title="Журнал" onBack={onBack} />
    </section>
  );
}
