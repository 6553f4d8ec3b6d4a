import {
  memo,
  type ReactNode,
  type Ref,
  type RefObject,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import type { DayStarts } from "../dates";
import type { ChatMessage } from "../types";
import { type ListItem, listItems } from "./items";
import { MessageItem } from "./MessageItem";
import {
  contentTop,
  Geometry,
  NOTHING_NEAR,
  type Range,
  RUN,
  runCount,
  runLength,
  runOfMessage,
} from "./runs";

/** What the pane's owner may ask of the list. */
export interface MessageListHandle {
  /** Draws message `index` (its position in the conversation) and scrolls it into view. */
  revealMessage(index: number): void;
}

export interface MessageListProps {
  messages: readonly ChatMessage[];
  /** The day labels of the messages (see `groupByDay`). */
  days: DayStarts;
  /** Index of the last assistant reply, -1 when there is none. */
  lastReply: number;
  chatName: string;
  canPost: boolean;
  onPick: (text: string) => void;
  onDecision: (index: number, accept: boolean) => void;
  /** The scrolling message area that holds the list. */
  area: RefObject<HTMLDivElement | null>;
  ref?: Ref<MessageListHandle>;
}

export const DaySeparator = memo(function DaySeparator({ label }: { label: string }) {
  return (
    <div className="flex justify-center">
      <span className="rounded-lg bg-bg-card px-2 py-0.5 text-[11px] text-text-tertiary">
        {label}
      </span>
    </div>
  );
});

interface RunProps {
  run: number;
  items: ListItem[];
  /** The message of this run that shows live content (last reply of this visit), else -1. */
  liveIndex: number;
  chatName: string;
  canPost: boolean;
  onPick: (text: string) => void;
  onDecision: (index: number, accept: boolean) => void;
}

function sameItem(a: ListItem, b: ListItem): boolean {
  if (a.key !== b.key) return false;
  if (a.kind === "day") return b.kind === "day" && a.label === b.label;
  return b.kind === "message" && a.message === b.message;
}

/** A run is drawn again only when one of its own items changed, never for a change elsewhere. */
function sameRun(a: RunProps, b: RunProps): boolean {
  return (
    a.run === b.run &&
    a.liveIndex === b.liveIndex &&
    a.chatName === b.chatName &&
    a.canPost === b.canPost &&
    a.onPick === b.onPick &&
    a.onDecision === b.onDecision &&
    a.items.length === b.items.length &&
    a.items.every((item, i) => sameItem(item, b.items[i]))
  );
}

export const Run = memo(function Run({ run, items, liveIndex, ...rest }: RunProps) {
  // Runs never shrink in the area's column.
  return (
    <div data-run={run} className="flex shrink-0 flex-col gap-3">
      {items.map((item) =>
        item.kind === "day" ? (
          <DaySeparator key={item.key} label={item.label} />
        ) : (
          <MessageItem
            key={item.key}
            message={item.message}
            index={item.index}
            live={item.index === liveIndex}
            {...rest}
          />
        ),
      )}
    </div>
  );
}, sameRun);

/** The run at the top edge of the view, and its top: what the user is looking at. */
interface Anchor {
  run: number;
  top: number;
}

/** The day-grouped messages. Left alone by typing, the busy flag and the error box. */
export const MessageList = memo(function MessageList({
  messages,
  days,
  lastReply,
  area,
  ref,
  ...rest
}: MessageListProps) {
  const count = messages.length;
  const runs = runCount(count);

  const [near, setNear] = useState<Range>(NOTHING_NEAR);
  const nearNow = useRef(NOTHING_NEAR);
  const [reveal, setReveal] = useState<{ index: number; run: number } | null>(null);
  const geometry = useRef<Geometry>(null);
  geometry.current ??= new Geometry();
  const anchor = useRef<Anchor | null>(null);

  // A history cleared (or replaced by a shorter one) starts over.
  const [knownRuns, setKnownRuns] = useState(0);
  if (runs !== knownRuns) {
    setKnownRuns(runs);
    if (runs < knownRuns) {
      geometry.current = new Geometry();
      nearNow.current = NOTHING_NEAR;
      setNear(NOTHING_NEAR);
      setReveal(null);
    }
  }

  const firstLive = runOfMessage(count, Math.max(0, count - RUN));
  const drawn = (r: number) =>
    r >= firstLive || (r >= near.first && r <= near.last) || reveal?.run === r;

  // Stand-ins take their heights here and again once the drawn runs are measured (below).
  const children: ReactNode[] = [];
  const live = runOfMessage(count, lastReply);
  for (let r = 0; r < runs; r++) {
    if (!drawn(r)) {
      let to = r;
      while (to + 1 < runs && !drawn(to + 1)) to++;
      const stretch = { from: r, to };
      children.push(
        <div
          key={`s${r}`}
          data-stretch={`${r}-${to}`}
          className="shrink-0"
          style={{ height: geometry.current.stretchHeight(count, stretch) }}
        />,
      );
      r = to;
      continue;
    }
    // Made anew on each draw; a run whose items are the same as before is not drawn again.
    const items = listItems(messages, days, r * RUN, r * RUN + runLength(count, r));
    children.push(
      <Run
        key={r}
        run={r}
        items={items}
        liveIndex={r === live && !messages[lastReply].fromHistory ? lastReply : -1}
        {...rest}
      />,
    );
  }

  /** Measures the drawn runs, sizes the stand-ins to match and lays out the runs again. */
  const measure = useCallback(
    (el: HTMLElement) => {
      const g = geometry.current;
      if (!g) return;
      const blocks = el.querySelectorAll<HTMLElement>(
        ":scope > [data-run], :scope > [data-stretch]",
      );
      if (blocks.length === 0) return;
      g.gap = Number.parseFloat(getComputedStyle(el).rowGap) || 0;
      g.start = contentTop(el, blocks[0]);
      for (const block of blocks) {
        if (block.dataset.run === undefined) continue;
        const r = Number(block.dataset.run);
        g.heights[r] = block.getBoundingClientRect().height;
        // Set once, from the first full run drawn: a figure that moved with every draw would
        // give every stand-in a new height each time, and the page a new layout of all of them.
        if (!g.estimated && runLength(count, r) === RUN && g.heights[r] > 0) {
          g.perMessage = g.heights[r] / RUN;
          g.estimated = true;
        }
      }
      for (const block of blocks) {
        const stretch = block.dataset.stretch;
        if (stretch === undefined) continue;
        const [from, to] = stretch.split("-").map(Number);
        // Only a changed height is written: each write costs another layout of the area.
        const height = g.stretchHeight(count, { from, to });
        if (Math.abs(Number.parseFloat(block.style.height) - height) > 0.01) {
          block.style.height = `${height}px`;
        }
      }
      g.layOut(count);
    },
    [count],
  );

  /** Draws the runs that came near the view, holding the run at its top edge in place. */
  const followView = useCallback(() => {
    const el = area.current;
    const g = geometry.current;
    if (!el || !g) return;
    const next = g.near(el);
    const now = nearNow.current;
    if (now.first === next.first && now.last === next.last) return;
    if (!anchor.current) {
      const run = g.runAt(el.scrollTop);
      if (run >= 0) anchor.current = { run, top: g.tops[run] };
    }
    nearNow.current = next;
    setNear(next);
  }, [area]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    measure(el);
    const held = anchor.current;
    anchor.current = null;
    const g = geometry.current;
    if (held && g && held.run < runs) {
      const shift = g.tops[held.run] - held.top;
      if (shift !== 0) el.scrollTop += shift;
    }
  });

  // After the frame is shown: whatever is near the view now (the pane may have just scrolled).
  useEffect(() => {
    const id = requestAnimationFrame(followView);
    return () => cancelAnimationFrame(id);
  });

  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.addEventListener("scroll", followView, { passive: true });
    // A new width reflows every drawn run.
    const resized =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            measure(el);
            followView();
          });
    resized?.observe(el);
    return () => {
      el.removeEventListener("scroll", followView);
      resized?.disconnect();
    };
  }, [area, measure, followView]);

  // The revealed message is scrolled into view once its run is drawn.
  useLayoutEffect(() => {
    if (!reveal) return;
    const el = area.current?.querySelector(`[data-message-index="${reveal.index}"]`);
    el?.scrollIntoView?.({ block: "center" });
    anchor.current = null;
  }, [reveal, area]);

  useImperativeHandle(
    ref,
    () => ({
      revealMessage(index: number) {
        const run = runOfMessage(count, index);
        if (run >= 0) setReveal({ index, run });
      },
    }),
    [count],
  );

  return children;
});
