import { describe, expect, test } from "vitest";
import {
  FIRST_ESTIMATE,
  Geometry,
  NEAR_MARGIN,
  NOTHING_NEAR,
  RUN,
  runCount,
  runLength,
  runOfMessage,
} from "./runs";

describe("cutting a list into runs", () => {
  test.each([
    [0, 0, []],
    [1, 1, [1]],
    [RUN, 1, [RUN]],
    [RUN + 1, 2, [RUN, 1]],
    [3 * RUN - 2, 3, [RUN, RUN, RUN - 2]],
  ])("%i messages make %i runs of %j", (count, runs, lengths) => {
    expect(runCount(count)).toBe(runs);
    expect(Array.from({ length: runs }, (_, r) => runLength(count, r))).toEqual(lengths);
  });

  test.each([
    [0, 0],
    [RUN - 1, 0],
    [RUN, 1],
    [2 * RUN + 3, 2],
    [-1, -1],
    [3 * RUN, -1],
    [1.5, -1],
    [Number.NaN, -1],
  ])("message %d of %d lies in run %i", (index, run) => {
    expect(runOfMessage(3 * RUN, index)).toBe(run);
  });
});

/** Three runs of 100, 200 and 50 px, 10 px apart, the first 5 px down the scrolled content. */
function measured() {
  const g = new Geometry();
  g.heights.push(100, 200, 50);
  g.gap = 10;
  g.start = 5;
  g.layOut(3 * RUN);
  return g;
}

describe("the geometry of the runs", () => {
  test("a run never drawn is estimated per message; a measured one keeps its height", () => {
    const g = new Geometry();
    g.heights[1] = 320;
    expect(g.height(2 * RUN + 4, 0)).toBe(RUN * FIRST_ESTIMATE);
    expect(g.height(2 * RUN + 4, 1)).toBe(320);
    expect(g.height(2 * RUN + 4, 2)).toBe(4 * FIRST_ESTIMATE);
  });

  test("a stretch stands in for its runs and the gaps between them", () => {
    const g = measured();
    expect(g.stretchHeight(3 * RUN, { from: 0, to: 0 })).toBe(100);
    expect(g.stretchHeight(3 * RUN, { from: 0, to: 2 })).toBe(100 + 200 + 50 + 2 * 10);
  });

  test("runs are laid out one below the other, the last ending without a gap", () => {
    expect(measured().tops).toEqual([5, 115, 325, 375]);
  });

  test.each([
    [0, 0],
    [114.9, 0],
    [115, 1],
    [324, 1],
    [374.9, 2],
    [375, -1],
  ])("the first run whose bottom is below %d is %i", (y, run) => {
    expect(measured().runAt(y)).toBe(run);
  });

  test.each([
    ["an area not laid out yet", { clientHeight: 0, scrollTop: 0 }, NOTHING_NEAR],
    ["a view at the top", { clientHeight: 50, scrollTop: 0 }, { first: 0, last: 2 }],
    ["a view far below the list", { clientHeight: 50, scrollTop: 400 + NEAR_MARGIN }, NOTHING_NEAR],
  ])("the runs near %s", (_, area, near) => {
    expect(measured().near(area)).toEqual(near);
  });

  test("only the runs within the margin of a view of a long list are near", () => {
    const g = new Geometry();
    g.perMessage = 10;
    g.layOut(100 * RUN);
    // Each run is 250 px; the view shows 1000 px from 10 000 px down.
    const near = g.near({ clientHeight: 1000, scrollTop: 10_000 });
    expect(near).toEqual({
      first: Math.floor((10_000 - NEAR_MARGIN) / 250),
      last: Math.floor((11_000 + NEAR_MARGIN) / 250),
    });
  });
});
