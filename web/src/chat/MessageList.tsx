import {
  memo,
  type RefObject,
  startTransition,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import type { ListItem } from "./dates";
import { MessageItem } from "./MessageItem";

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
  /**
   * Filled with a function that has the message at a position drawn (with everything after it),
   * for find to bring a match into view in a history whose older runs are not drawn yet.
   */
  revealRef?: RefObject<((index: number) => void) | null>;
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

// A long history is drawn in runs of items, so that its cost does not grow with its length:
// - a history that arrives whole is drawn from its end: the newest runs at once, the older ones
//   in the background, newest first, while the page stays responsive;
// - runs out of view skip layout and paint, so every frame stays cheap; the browser then keeps the
//   view steady as they come into view and take their real height. Where it cannot (no scroll
//   anchoring), runs are always drawn in full and the pane keeps the view steady itself;
// - the last runs are always drawn in full, so the bottom that the pane scrolls to is exact.
const RUN = 25;
const LIVE_RUNS = 2;
const FILL_RUNS = 4;
const OFFSCREEN =
  "supports-[overflow-anchor:auto]:[content-visibility:auto] " +
  "supports-[overflow-anchor:auto]:[contain-intrinsic-size:auto_2500px]";
const ANCHORING = typeof CSS !== "undefined" && CSS.supports?.("overflow-anchor", "auto") === true;

interface RunProps {
  items: ListItem[];
  /** Whether the run's items are drawn yet. */
  drawn: boolean;
  /** The message of this run that shows live content (last reply of this visit), else -1. */
  liveIndex: number;
  offscreen: boolean;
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
    a.drawn === b.drawn &&
    a.liveIndex === b.liveIndex &&
    a.offscreen === b.offscreen &&
    a.chatName === b.chatName &&
    a.canPost === b.canPost &&
    a.onPick === b.onPick &&
    a.onDecision === b.onDecision &&
    a.items.length === b.items.length &&
    a.items.every((item, i) => sameItem(item, b.items[i]))
  );
}

const Run = memo(function Run({ items, drawn, liveIndex, offscreen, ...rest }: RunProps) {
  return (
    <div className={`flex flex-col gap-3 ${offscreen ? OFFSCREEN : ""}`}>
      {drawn &&
        items.map((item) =>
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

/** The day-grouped messages. Left alone by typing, the busy flag and the error box. */
export const MessageList = memo(function MessageList({
  items,
  lastReply,
  area,
  revealRef,
  ...rest
}: MessageListProps) {
  const runs: ListItem[][] = [];
  for (let i = 0; i < items.length; i += RUN) runs.push(items.slice(i, i + RUN));

  // The first run whose items are drawn. A list that arrives whole, into an empty pane, starts
  // with its last runs; messages appended later are drawn at once.
  const [drawnFrom, setDrawnFrom] = useState(0);
  const [knownRuns, setKnownRuns] = useState(0);
  if (runs.length !== knownRuns) {
    setKnownRuns(runs.length);
    if (knownRuns === 0) setDrawnFrom(Math.max(0, runs.length - LIVE_RUNS));
    else if (runs.length < knownRuns) setDrawnFrom(0);
  }

  useEffect(() => {
    if (drawnFrom === 0) return;
    const timer = setTimeout(() =>
      startTransition(() => setDrawnFrom((from) => Math.max(0, from - FILL_RUNS))),
    );
    return () => clearTimeout(timer);
  }, [drawnFrom]);

  useEffect(() => {
    if (!revealRef) return;
    revealRef.current = (index) => {
      const at = items.findIndex((item) => item.kind === "message" && item.index === index);
      if (at >= 0) setDrawnFrom((from) => Math.min(from, Math.floor(at / RUN)));
    };
  }, [items, revealRef]);

  // Without scroll anchoring, runs drawn above the view would push it down: keep it where it was.
  const height = useRef(0);
  const filled = useRef(drawnFrom);
  useLayoutEffect(() => {
    const el = area.current;
    if (ANCHORING || !el) return;
    if (drawnFrom < filled.current) el.scrollTop += el.scrollHeight - height.current;
    filled.current = drawnFrom;
    height.current = el.scrollHeight;
  });

  return runs.map((run, r) => {
    const live = run.find((item) => item.kind === "message" && item.index === lastReply);
    return (
      <Run
        // Runs only ever grow at the end, so a run's position is its identity.
        // biome-ignore lint/suspicious/noArrayIndexKey: see above
        key={r}
        items={run}
        drawn={r >= drawnFrom}
        liveIndex={live?.kind === "message" && !live.message.fromHistory ? lastReply : -1}
        offscreen={r < runs.length - LIVE_RUNS}
        {...rest}
      />
    );
  });
});
