import { ArrowLeft, ICON_STROKE } from "./icons";

export interface ScreenHeaderProps {
  title: string;
  onBack?: () => void;
}

export function ScreenHeader({ title, onBack }: ScreenHeaderProps) {
  return (
    <header className="flex h-16 shrink-0 items-center gap-2 border-b border-divider bg-bg-sidebar px-4">
      {onBack && (
        <button
          type="button"
          aria-label="Назад"
          title="Назад"
          onClick={onBack}
          className="rounded-lg p-1.5 text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary"
        >
          <ArrowLeft size={18} strokeWidth={ICON_STROKE} />
        </button>
      )}
      <h1 className="text-base font-semibold text-text-primary">{title}</h1>
    </header>
  );
}
