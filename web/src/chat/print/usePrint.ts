import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

/**
 * Printing the conversation: `printing` is true while the whole conversation is drawn for paper.
 * "Печать" and Ctrl+P draw it and then ask the engine to print; a print the engine starts by
 * itself (its menu, a PDF) draws it at once, before its layout. It goes when printing ends.
 */
export function usePrint(): { printing: boolean; print: () => void } {
  const [printing, setPrinting] = useState(false);
  const asked = useRef(false);

  const print = useCallback(() => {
    asked.current = true;
    setPrinting(true);
  }, []);

  // Once the print view is in the page: the engine's print dialog (it lays the page out for it).
  useEffect(() => {
    if (!printing || !asked.current) return;
    asked.current = false;
    const frame = requestAnimationFrame(() => window.print());
    return () => cancelAnimationFrame(frame);
  }, [printing]);

  useEffect(() => {
    const before = () => flushSync(() => setPrinting(true));
    const after = () => setPrinting(false);
    // The page's own print, also where the engine has no shortcut of its own (the shell).
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.code === "KeyP") {
        event.preventDefault();
        print();
      }
    };
    window.addEventListener("beforeprint", before);
    window.addEventListener("afterprint", after);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("beforeprint", before);
      window.removeEventListener("afterprint", after);
      window.removeEventListener("keydown", onKey);
    };
  }, [print]);

  return { printing, print };
}
