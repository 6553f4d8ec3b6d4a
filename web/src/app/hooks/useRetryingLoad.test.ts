import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { LOAD_ATTEMPTS, LOAD_RETRY_DELAY_MS, useRetryingLoad } from "./useRetryingLoad";

afterEach(() => vi.useRealTimers());

test(`a failing load is tried ${LOAD_ATTEMPTS} times, ${LOAD_RETRY_DELAY_MS} ms apart, then left`, async () => {
  vi.useFakeTimers();
  const load = vi.fn(() => Promise.reject(new Error("нет")));
  renderHook(() => useRetryingLoad(load));
  await act(async () => {});
  expect(load).toHaveBeenCalledTimes(1);
  await act(async () => vi.advanceTimersByTime(LOAD_RETRY_DELAY_MS - 1));
  expect(load).toHaveBeenCalledTimes(1);
  for (let i = 2; i <= LOAD_ATTEMPTS; i++) {
    await act(async () => vi.advanceTimersByTime(LOAD_RETRY_DELAY_MS));
    expect(load).toHaveBeenCalledTimes(i);
  }
  await act(async () => vi.advanceTimersByTime(10 * LOAD_RETRY_DELAY_MS));
  expect(load).toHaveBeenCalledTimes(LOAD_ATTEMPTS);
});

test("a load that succeeds is not repeated, and none is after unmount", async () => {
  vi.useFakeTimers();
  const ok = vi.fn(() => Promise.resolve());
  renderHook(() => useRetryingLoad(ok));
  await act(async () => vi.advanceTimersByTime(5 * LOAD_RETRY_DELAY_MS));
  expect(ok).toHaveBeenCalledTimes(1);

  const failing = vi.fn(() => Promise.reject(new Error("нет")));
  const { unmount } = renderHook(() => useRetryingLoad(failing));
  await act(async () => {});
  unmount();
  await act(async () => vi.advanceTimersByTime(5 * LOAD_RETRY_DELAY_MS));
  expect(failing).toHaveBeenCalledTimes(1);
});
