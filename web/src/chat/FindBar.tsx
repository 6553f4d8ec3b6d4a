// The find bar over the conversation. Matches are counted in the data (find.ts) and marked in
// the drawn messages with the CSS Custom Highlight API ("find" and "find-current", styled in
// styles.css). The marks are laid again whenever the message area's content changes: the list
// draws only the messages near the view, so rows come and go while the user scrolls, and each
// newly drawn one gets its marks. Each drawn message keeps `data-message-index` and its
// searchable texts inside `data-find`.
import { type KeyboardEvent, type RefObject, useEffect, useMemo, useRef, useState } from "react";
import { ChevronDown, ChevronUp, IconButton, X } from "../ui";
import { type FindHit, findHits, matchRanges } from "./find";
import type { MessageListHandle } from "./list/MessageList";
import type { ChatMessage } from "./types";

export interface FindBarProps {
  messages: readonly ChatMessage[];
  /** The scrolling message area. */
  area: RefObject<HTMLDivElement | null>;
  /** The list, which draws a match's message (when not drawn) and brings it into view. */
  list: RefObject<MessageListHandle | null>;
  onClose: () => void;
}

const highlights = () =>
  typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight !== "undefined"
    ? CSS.highlights
    : undefined;

function messageElement(area: HTMLElement, index: number): Element | null {
  return area.querySelector(`[data-message-index="${index}"]`);
}

/** Marks every match in the drawn messages, the current one apart. */
function paint(area: HTMLElement, query: string, current: FindHit | undefined) {
  const registry = highlights();
  if (!registry) return;
  const all: Range[] = [];
  let currentRange: Range | undefined;
  for (const element of area.querySelectorAll("[data-message-index]")) {
    const ranges = matchRanges(element, query);
    all.push(...ranges);
    if (current && element.getAttribute("data-message-index") === String(current.message)) {
      currentRange = ranges[current.nth];
    }
  }
  registry.set("find", new Highlight(...all));
  registry.set("find-current", currentRange ? new Highlight(currentRange) : new Highlight());
}

function unpaint() {
  highlights()?.delete("find");
  highlights()?.delete("find-current");
}

/** A new query starts at its newest match: people look for what was said last. */
const NEWEST = Number.POSITIVE_INFINITY;

export function FindBar({ messages, area, list, onClose }: FindBarProps) {
  const [query, setQuery] = useState("");
  const [at, setAt] = useState(NEWEST);
  const input = useRef<HTMLInputElement>(null);
  const hits = useMemo(() => findHits(messages, query), [messages, query]);
  const current = hits.length ? hits[Math.min(at, hits.length - 1)] : undefined;

  useEffect(() => input.current?.focus(), []);
  useEffect(() => unpaint, []);

  // Marks follow the query and every change of what is drawn.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    let frame = 0;
    const repaint = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => paint(el, query, current));
    };
    repaint();
    const observer = new MutationObserver(repaint);
    observer.observe(el, { childList: true, subtree: true, characterData: true });
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [area, query, current]);

  // The current match comes into view, drawing its part of the list first when needed.
  useEffect(() => {
    const el = area.current;
    if (!el || !current) return;
    let frame = 0;
    let tries = 0;
    const show = () => {
      const message = messageElement(el, current.message);
      if (!message) {
        if (tries++ === 0) list.current?.revealMessage(current.message);
        if (tries < 120) frame = requestAnimationFrame(show);
        return;
      }
      const range = matchRanges(message, query)[current.nth];
      (range?.startContainer.parentElement ?? message).scrollIntoView({ block: "center" });
    };
    show();
    return () => cancelAnimationFrame(frame);
  }, [area, list, current, query]);

  const step = (by: number) => {
    if (hits.length) setAt((i) => (Math.min(i, hits.length - 1) + by + hits.length) % hits.length);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const keys: Record<string, () => void> = {
      Enter: () => step(event.shiftKey ? -1 : 1),
      ArrowDown: () => step(1),
      ArrowUp: () => step(-1),
      Escape: onClose,
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };

  return (
    <search className="flex shrink-0 items-center gap-2 border-b border-divider bg-bg-sidebar px-4 py-2">
      <input
        ref={input}
        type="search"
        aria-label="Найти в чате"
        placeholder="Найти в чате"
        value={query}
        onChange={(e) => {
          // The previous query's marks go at once; the new ones are laid in the next frame.
          unpaint();
          setQuery(e.target.value);
          setAt(NEWEST);
        }}
        onKeyDown={onKeyDown}
        className="min-w-0 flex-1 rounded-lg border border-divider bg-bg-input px-3 py-1.5 text-sm text-text-primary outline-none transition-colors placeholder:text-text-tertiary focus:border-primary"
      />
      <span role="status" className="min-w-16 text-right text-xs text-text-secondary">
        {query.trim() ? `${current ? hits.indexOf(current) + 1 : 0} из ${hits.length}` : ""}
      </span>
      <IconButton
        label="Предыдущее совпадение"
        icon={ChevronUp}
        disabled={!hits.length}
        onClick={() => step(-1)}
      />
      <IconButton
        label="Следующее совпадение"
        icon={ChevronDown}
        disabled={!hits.length}
        onClick={() => step(1)}
      />
      <IconButton label="Закрыть поиск" icon={X} onClick={onClose} />
    </search>
  );
}
