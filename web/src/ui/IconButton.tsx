import type { ComponentType } from "react";
import { ICON_STROKE } from "./icons";

export interface IconButtonProps {
  /** Read aloud and shown as the tooltip: the button has no text of its own. */
  label: string;
  icon: ComponentType<{ size?: number; strokeWidth?: number }>;
  onClick: () => void;
}

export function IconButton({ label, icon: Icon, onClick }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className="rounded-lg p-1.5 text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary"
    >
      <Icon size={18} strokeWidth={ICON_STROKE} />
    </button>
  );
}
