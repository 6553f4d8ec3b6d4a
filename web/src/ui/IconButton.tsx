import type { ComponentType } from "react";
import { ICON_STROKE } from "./icons";

export interface IconButtonProps {
  /** Read aloud and shown as the tooltip: the button has no text of its own. */
  label: string;
  icon: ComponentType<{ size?: number; strokeWidth?: number }>;
  onClick: () => void;
  disabled?: boolean;
}

export function IconButton({ label, icon: Icon, onClick, disabled }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      disabled={disabled}
      className="rounded-lg p-1.5 text-text-secondary transition-colors enabled:hover:bg-primary/5 enabled:hover:text-primary disabled:opacity-40"
    >
      <Icon size={18} strokeWidth={ICON_STROKE} />
    </button>
  );
}
