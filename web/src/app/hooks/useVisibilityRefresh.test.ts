import { renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { useVisibilityRefresh } from "./useVisibilityRefresh";

let state: DocumentVisibilityState = "visible";
Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
afterEach(() => {
  state = "visible";
});

const turn = (next: DocumentVisibilityState) => {
  state = next;
  document.dispatchEvent(new Event("visibilitychange"));
};

test("the page coming back into view refreshes; hiding it or an unmounted hook does not", () => {
  const onVisible = vi.fn();
  const { unmount } = renderHook(() => useVisibilityRefresh(onVisible));
  turn("hidden");
  expect(onVisible).not.toHaveBeenCalled();
  turn("visible");
  expect(onVisible).toHaveBeenCalledTimes(1);
  unmount();
  turn("hidden");
  turn("visible");
  expect(onVisible).toHaveBeenCalledTimes(1);
});
