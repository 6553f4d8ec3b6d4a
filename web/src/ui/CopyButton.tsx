import { useEffect, useRef, useState } from "react";
import { type ClipboardContent, copyToClipboard } from "./clipboard";
import { Check, Copy, ICON_STROKE } from "./icons";

/** How long the confirmation stays beside the button. */
export const COPIED_MS = 1500;

type CopyState = "idle" | "copied" | "failed";

const NOTE: Record<CopyState, string> = {
  idle: "",
  copied: "Скопировано",
  failed: "Не удалось скопировать",
};

export interface CopyButtonProps {
  /** The accessible name and tooltip, e.g. "Копировать". */
  label: string;
  /** Worked out at the click, so nothing is built for a button that is never used. */
  content: () => string | ClipboardContent;
  className?: string;
}

/** An icon button that copies and says so for a moment (the note is announced as a status). */
export function CopyButton({ label, content, className = "" }: CopyButtonProps) {
  const [state, setState] = useState<CopyState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = () => {
    const show = (next: CopyState) => {
      clearTimeout(timer.current);
      setState(next);
      timer.current = setTimeout(() => setState("idle"), COPIED_MS);
    };
    copyToClipboard(content()).then(
      () => show("copied"),
      () => show("failed"),
    );
  };

  return (
    // Its note is no content of what it copies: find passes over it.
    <span data-find-skip className={`inline-flex items-center gap-1 print:hidden ${className}`}>
      <span
        role="status"
        className={`text-[11px] text-text-secondary ${state === "idle" ? "" : "rounded bg-bg-sidebar px-1"}`}
      >
        {NOTE[state]}
      </span>
      <button
        type="button"
        aria-label={label}
        title={label}
        onClick={copy}
        className="rounded-md p-1 text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary"
      >
        {state === "copied" ? (
          <Check size={14} strokeWidth={ICON_STROKE} aria-hidden="true" />
        ) : (
          <Copy size={14} strokeWidth={ICON_STROKE} aria-hidden="true" />
        )}
      </button>
    </span>
  );
}
