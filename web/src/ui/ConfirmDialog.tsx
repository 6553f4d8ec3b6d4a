import { useId, useRef } from "react";
import { Button } from "./Button";
import { useDialogFocus } from "./focus";

export interface ConfirmDialogProps {
  title: string;
  text?: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * A modal question; its two buttons close it, and Escape as "Отмена" does. The owner decides
 * whether it shows.
 */
export function ConfirmDialog({
  title,
  text,
  confirmLabel,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const titleId = useId();
  const layer = useRef<HTMLDivElement>(null);
  useDialogFocus(layer, onCancel);
  return (
    <div
      ref={layer}
      tabIndex={-1}
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4"
    >
      <div className="flex w-full max-w-sm flex-col gap-3 rounded-lg bg-bg-sidebar p-4 shadow-2xl">
        <h2 id={titleId} className="text-sm font-semibold text-text-primary">
          {title}
        </h2>
        {text && <p className="text-xs text-text-secondary">{text}</p>}
        <div className="flex justify-end gap-2">
          <Button type="button" onClick={onCancel}>
            Отмена
          </Button>
          <Button type="button" variant="danger" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
