// The focus goes where the hands are: to the composer's field whenever it becomes usable (the
// pane of a chosen chat or base has its history; a reply or its error has come) and when a
// dialog of the pane closes. The user's own choice wins: focus in another field, or in a
// dialog, stays where it is.
import { useCallback, useEffect, useRef, useState } from "react";

function busyElsewhere(field: HTMLElement): boolean {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === field) return false;
  if (active.closest("[aria-modal=true]")) return true;
  return active.matches("input, textarea, select, [contenteditable]:not([contenteditable=false])");
}

export function useComposerFocus(disabled: boolean) {
  const input = useRef<HTMLTextAreaElement>(null);
  const [asked, setAsked] = useState(0);
  // biome-ignore lint/correctness/useExhaustiveDependencies: each request focuses again
  useEffect(() => {
    const field = input.current;
    if (disabled || !field || busyElsewhere(field)) return;
    field.focus();
  }, [disabled, asked]);
  /** Gives the field the focus (once it is usable), e.g. after a dialog has closed. */
  const focus = useCallback(() => setAsked((n) => n + 1), []);
  return { input, focus };
}
