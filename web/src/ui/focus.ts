// Keyboard focus for layers over the page: a dialog takes focus when it opens, keeps Tab and
// Shift+Tab inside itself while open, and gives focus back to where it was when it closes.
// Escape closes the topmost open layer the way its cancel button would.
import { type RefObject, useEffect, useRef } from "react";

const FOCUSABLE =
  "a[href], button:not(:disabled), input:not(:disabled):not([type=hidden]), " +
  "select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

/** The elements inside `root` that Tab reaches, in order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[hidden]"));
}

/** The open layers, newest last: only the topmost answers the keyboard. */
const openLayers: HTMLElement[] = [];

export function useDialogFocus(ref: RefObject<HTMLElement | null>, onEscape?: () => void): void {
  // The latest handler, so that a new one on every render does not reopen the layer.
  const onEscapeRef = useRef(onEscape);
  onEscapeRef.current = onEscape;
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const panel = ref.current;
    if (!panel) return;
    openLayers.push(panel);
    if (!panel.contains(document.activeElement)) (focusables(panel)[0] ?? panel).focus();
    const onKey = (event: KeyboardEvent) => {
      if (openLayers[openLayers.length - 1] !== panel) return;
      if (event.key === "Escape" && onEscapeRef.current && !event.isComposing) {
        event.preventDefault();
        onEscapeRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusables(panel);
      const active = document.activeElement;
      const first = items[0];
      const last = items[items.length - 1];
      const outside = !panel.contains(active);
      if (!first) {
        event.preventDefault();
      } else if (event.shiftKey && (active === first || outside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || outside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      openLayers.splice(openLayers.indexOf(panel), 1);
      document.removeEventListener("keydown", onKey);
      if (previous?.isConnected) previous.focus();
    };
  }, [ref]);
}
