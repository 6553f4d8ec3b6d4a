import type { ApiClient } from "../api";
import { ScreenHeader } from "../ui";

export interface SettingsScreenProps {
  client: ApiClient;
  onBack: () => void;
  onProfilesChanged: () => void;
}

// Placeholder until the settings screen is built.
export function SettingsScreen({ onBack }: SettingsScreenProps) {
  return (
    <section className="flex min-w-0 flex-1 flex-col bg-bg-chat">
      <ScreenHeader title="Настройки" onBack={onBack} />
    </section>
  );
}
