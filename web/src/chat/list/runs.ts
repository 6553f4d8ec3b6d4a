// How the message list is cut into runs, and where each run lies in the scrolled area.

// A history of years holds tens of thousands of messages; drawing them all would cost seconds and
// gigabytes. The list is cut into runs of messages, and only the runs near the view are drawn
// (their items, day labels included, are made only then):
// - each stretch of runs between drawn ones stands in as one empty block, as tall as those runs
//   (measured when drawn before, else estimated from the first run drawn) and the gaps between
//   them, so the scroll bar spans the whole history and every message is reachable, while the page
//   holds a handful of elements whatever the length of the history;
// - the runs that hold the newest RUN messages are always drawn, so the bottom that the pane
//   scrolls to is exact;
// - when runs above the view are drawn and their height differs from their stand-in, the list
//   keeps the run at the top of the view where it was (the area's own scroll anchoring is off: it
//   differs between engines and would correct twice).
export const RUN = 25;
// How far beyond the view runs are drawn, so that ordinary scrolling meets drawn messages.
export const NEAR_MARGIN = 1200;
// Height per message of a run never drawn yet, until a run has been measured.
export const FIRST_ESTIMATE = 150;

/** Runs `from` to `to` (inclusive) standing in as one block. */
export interface Stretch {
  from: number;
  to: number;
}

/** Runs near the view, `first` to `last` inclusive; none when `first` > `last`. */
export interface Range {
  first: number;
  last: number;
}
export const NOTHING_NEAR: Range = { first: 1, last: 0 };

/** The number of runs of a list of `count` messages, and the number of messages in run `r`. */
export const runCount = (count: number) => Math.ceil(count / RUN);
export const runLength = (count: number, r: number) => Math.min(RUN, count - r * RUN);

/** What was drawn, and what each run measures, as the list last laid it out. */
export class Geometry {
  /** Measured heights of runs drawn before, kept for when they stand in again. */
  readonly heights: number[] = [];
  /** Height per message of a run never drawn; set once, from the first full run drawn. */
  perMessage = FIRST_ESTIMATE;
  estimated = false;
  /** The gap between the area's children, and where the list starts in the scrolled content. */
  gap = 0;
  start = 0;
  /** Top of each run in the scrolled content, and the end of the last. */
  tops: number[] = [];

  /** `count` is the number of messages in the list. */
  height(count: number, r: number): number {
    return this.heights[r] ?? runLength(count, r) * this.perMessage;
  }

  stretchHeight(count: number, { from, to }: Stretch): number {
    let sum = (to - from) * this.gap;
    for (let r = from; r <= to; r++) sum += this.height(count, r);
    return sum;
  }

  layOut(count: number): void {
    const runs = runCount(count);
    const tops = new Array<number>(runs + 1);
    let top = this.start;
    for (let r = 0; r < runs; r++) {
      tops[r] = top;
      top += this.height(count, r) + this.gap;
    }
    tops[runs] = top - this.gap;
    this.tops = tops;
  }

  /** The first run whose bottom is below `y`, or -1. */
  runAt(y: number): number {
    const { tops } = this;
    let low = 0;
    let high = tops.length - 2;
    let found = -1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (tops[mid + 1] > y) {
        found = mid;
        high = mid - 1;
      } else {
        low = mid + 1;
      }
    }
    return found;
  }

  /** Runs within the margin of the area's view; none while the area is not laid out. */
  near(area: Pick<HTMLElement, "clientHeight" | "scrollTop">): Range {
    if (area.clientHeight === 0 || this.tops.length < 2) return NOTHING_NEAR;
    const first = this.runAt(area.scrollTop - NEAR_MARGIN);
    if (first < 0) return NOTHING_NEAR;
    const last = this.runAt(area.scrollTop + area.clientHeight + NEAR_MARGIN);
    return { first, last: last < 0 ? this.tops.length - 2 : last };
  }
}

/** The run that holds message `index` of `count`, or -1. */
export function runOfMessage(count: number, index: number): number {
  return Number.isInteger(index) && index >= 0 && index < count ? Math.floor(index / RUN) : -1;
}

export function contentTop(area: HTMLElement, element: Element): number {
  return element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
}
