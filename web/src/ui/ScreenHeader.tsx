import { IconButton } from "./IconButton";
import { ArrowLeft } from "./icons";

export interface ScreenHeaderProps {
  title: string;
  onBack?: () => void;
}

export function ScreenHeader({ title, onBack }: ScreenHeaderProps) {
  return (
    <header className="flex h-16 shrink-0 items-center gap-2 border-b border-divider bg-bg-sidebar px-4">
      {onBack && <IconButton label="Назад" icon={ArrowLeft} onClick={onBack} />}
      <h1 className="text-base font-semibold text-text-primary">{title}</h1>
    </header>
  );
}
