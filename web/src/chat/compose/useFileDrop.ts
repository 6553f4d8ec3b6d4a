// Files dragged over the conversation pane: an outline while they hover, and each dropped file
// handed on. Dragged text and links are left alone here (the page never navigates to them).
import { type DragEvent, useRef, useState } from "react";

export const DROP_OUTLINE = "outline-2 outline-dashed outline-primary -outline-offset-4";

const carriesFiles = (event: DragEvent) => [...event.dataTransfer.types].includes("Files");

export function useFileDrop(onFile: (file: File) => void) {
  const [over, setOver] = useState(false);
  // Entering a child element leaves the parent first: count, so the outline does not flicker.
  const depth = useRef(0);
  const handlers = {
    onDragEnter(event: DragEvent) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth.current++;
      setOver(true);
    },
    onDragOver(event: DragEvent) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    },
    onDragLeave(event: DragEvent) {
      if (!carriesFiles(event)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setOver(false);
    },
    onDrop(event: DragEvent) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth.current = 0;
      setOver(false);
      for (const file of event.dataTransfer.files) onFile(file);
    },
  };
  return { over, handlers };
}
