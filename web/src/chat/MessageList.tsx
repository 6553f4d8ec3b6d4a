import {
  memo,
  type Ref,
  type RefObject,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { ListItem } from "./dates";
import { MessageItem } from "./MessageItem";

/** What the pane's owner may ask of the list. */
export interface MessageListHandle {
  /** Draws message `index` (its position in the conversation) and scrolls it into view. */
  revealMessage(index: number): void;
}

export interface MessageListProps {
  items: ListItem[];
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

// A history of years holds tens of thousands of messages; drawing them all would cost seconds and
// gigabytes. The list is cut into runs of items, and only the runs near the view are drawn:
// - every other run stands in as an empty block of its measured height (or, never drawn yet,
//   an estimate from the first run drawn), so the scroll bar spans the whole history and every
//   message is reachable;
// - the last runs are always drawn, so the bottom that the pane scrolls to is exact;
// - when runs above the view are drawn and their height differs from the stand-in, the list
//   keeps the message at the top of the view where it was (the area's own scroll anchoring is
//   off: it differs between engines and would correct twice).
const RUN = 25;
const LIVE_RUNS = 2;
// How far beyond the view runs are drawn, so that ordinary scrolling meets drawn messages.
const NEAR_MARGIN = "1200px 0px";
// Height per item of a run never drawn yet, until a run has been measured.
const FIRST_ESTIMATE = 150;

interface RunProps {
  run: number;
  items: ListItem[];
  /** Whether the run's items are drawn; otherwise it stands in at `height`. */
  drawn: boolean;
  height: number;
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
  if (a.drawn !== b.drawn || a.run !== b.run) return false;
  if (!a.drawn) return a.height === b.height;
  return (
    a.liveIndex === b.liveIndex &&
    a.chatName === b.chatName &&
    a.canPost === b.canPost &&
    a.onPick === b.onPick &&
    a.onDecision === b.onDecision &&
    a.items.length === b.items.length &&
    a.items.every((item, i) => sameItem(item, b.items[i]))
  );
}

const Run = memo(function Run({ run, items, drawn, height, liveIndex, ...rest }: RunProps) {
  // Runs never shrink in the area's column, stand-ins included.
  if (!drawn) return <div data-run={run} className="shrink-0" style={{ height }} />;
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

interface Anchor {
  element: Element;
  /** Its top in the scrolled content, independent of the scroll position. */
  top: number;
}

function contentTop(area: HTMLElement, element: Element): number {
  return element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
}

/** The run at the top edge of the view: its place is what the user is looking at. */
function anchorOf(area: HTMLElement): Anchor | null {
  const runs = area.querySelectorAll(":scope > [data-run]");
  const edge = area.getBoundingClientRect().top;
  let low = 0;
  let high = runs.length - 1;
  let found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (runs[mid].getBoundingClientRect().bottom > edge) {
      found = mid;
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  if (found < 0) return null;
  return { element: runs[found], top: contentTop(area, runs[found]) };
}

/** The day-grouped messages. Left alone by typing, the busy flag and the error box. */
export const MessageList = memo(function MessageList({
  items,
  lastReply,
  area,
  ref,
  ...rest
}: MessageListProps) {
  const runs = useMemo(() => {
    const cut: ListItem[][] = [];
    for (let i = 0; i < items.length; i += RUN) cut.push(items.slice(i, i + RUN));
    return cut;
  }, [items]);
  // The run of each message, for revealing one.
  const runOf = useMemo(() => {
    const of: number[] = [];
    items.forEach((item, position) => {
      if (item.kind === "message") of[item.index] = Math.floor(position / RUN);
    });
    return of;
  }, [items]);

  // Runs near the view, as the observer last reported them, and the run drawn for a reveal.
  const [near, setNear] = useState<ReadonlySet<number>>(() => new Set());
  const nearNow = useRef(new Set<number>());
  const [reveal, setReveal] = useState<{ index: number; run: number } | null>(null);
  // Measured heights of runs drawn before, kept for when they stand in again.
  const heights = useRef(new Map<number, number>());
  // Runs never drawn stand in at the first full run's height per item.
  const perItem = useRef(FIRST_ESTIMATE);
  const estimated = useRef(false);
  const anchor = useRef<Anchor | null>(null);

  // A history cleared (or replaced by a shorter one) starts over.
  const [knownRuns, setKnownRuns] = useState(0);
  if (runs.length !== knownRuns) {
    setKnownRuns(runs.length);
    if (runs.length < knownRuns) {
      heights.current.clear();
      nearNow.current = new Set();
      setNear(nearNow.current);
      setReveal(null);
    }
  }

  const observer = useRef<IntersectionObserver | null>(null);
  useEffect(() => {
    const root = area.current;
    if (!root || typeof IntersectionObserver === "undefined") return;
    const watcher = new IntersectionObserver(
      (entries) => {
        const next = new Set(nearNow.current);
        for (const entry of entries) {
          const run = Number((entry.target as HTMLElement).dataset.run);
          if (entry.isIntersecting) next.add(run);
          else next.delete(run);
        }
        const same =
          next.size === nearNow.current.size && [...next].every((r) => nearNow.current.has(r));
        if (same) return;
        nearNow.current = next;
        // The page is still as the user sees it: the view is held against this.
        anchor.current ??= anchorOf(root);
        setNear(next);
      },
      { root, rootMargin: NEAR_MARGIN },
    );
    observer.current = watcher;
    return () => {
      watcher.disconnect();
      observer.current = null;
    };
  }, [area]);

  // New runs are watched as they appear; watching a run twice changes nothing.
  // biome-ignore lint/correctness/useExhaustiveDependencies: runs are added on a change of their count
  useEffect(() => {
    const el = area.current;
    const watcher = observer.current;
    if (!el || !watcher) return;
    for (const run of el.querySelectorAll(":scope > [data-run]")) watcher.observe(run);
  }, [runs.length, area]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const held = anchor.current;
    anchor.current = null;
    if (held?.element.isConnected) {
      const shift = contentTop(el, held.element) - held.top;
      if (shift !== 0) el.scrollTop += shift;
    }
    // Drawn runs are measured for the next time they stand in.
    for (const run of el.querySelectorAll<HTMLElement>(":scope > [data-run]")) {
      if (run.childElementCount > 0) {
        heights.current.set(Number(run.dataset.run), run.getBoundingClientRect().height);
      }
    }
    // Set once, from the first full run drawn: a figure that moved with every draw would give
    // every stand-in a new height each time, and the page a new layout of all of them.
    if (!estimated.current) {
      for (const [r, h] of heights.current) {
        if (runs[r]?.length === RUN && h > 0) {
          perItem.current = h / RUN;
          estimated.current = true;
        }
      }
    }
  });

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
        const run = runOf[index];
        if (run === undefined) return;
        setReveal({ index, run });
      },
    }),
    [runOf],
  );

  const live = runOf[lastReply];
  return runs.map((run, r) => {
    const liveItem =
      r === live ? run.find((item) => item.kind === "message" && item.index === lastReply) : null;
    return (
      <Run
        // Runs only ever grow at the end, so a run's position is its identity.
        // biome-ignore lint/suspicious/noArrayIndexKey: see above
        key={r}
        run={r}
        items={run}
        drawn={r >= runs.length - LIVE_RUNS || near.has(r) || reveal?.run === r}
        height={heights.current.get(r) ?? run.length * perItem.current}
        liveIndex={liveItem?.kind === "message" && !liveItem.message.fromHistory ? lastReply : -1}
        {...rest}
      />
    );
  });
});
