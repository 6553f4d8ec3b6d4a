import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { HEALTH_WATCH_MS, HEALTH_WATCH_RETRY_MS, useHealthWatch } from "./useHealthWatch";

afterEach(() => vi.useRealTimers());

test(`a refused probe shows the backend down and is repeated every ${HEALTH_WATCH_RETRY_MS} ms until it answers, then every ${HEALTH_WATCH_MS} ms`, async () => {
  vi.useFakeTimers();
  const probe = vi
    .fn<() => Promise<unknown>>()
    .mockRejectedValueOnce(new Error("нет"))
    .mockRejectedValueOnce(new Error("нет"))
    .mockResolvedValue({});
  const { result } = renderHook(() => useHealthWatch(probe));
  expect(result.current).toBe("checking");
  await act(async () => {});
  expect(result.current).toBe("down");
  await act(async () => vi.advanceTimersByTime(HEALTH_WATCH_RETRY_MS - 1));
  expect(probe).toHaveBeenCalledTimes(1);
  await act(async () => vi.advanceTimersByTime(1));
  expect(probe).toHaveBeenCalledTimes(2);
  await act(async () => vi.advanceTimersByTime(HEALTH_WATCH_RETRY_MS));
  expect(result.current).toBe("ok");
  await act(async () => vi.advanceTimersByTime(HEALTH_WATCH_MS - 1));
  expect(probe).toHaveBeenCalledTimes(3);
  await act(async () => vi.advanceTimersByTime(1));
  expect(probe).toHaveBeenCalledTimes(4);
  expect(result.current).toBe("ok");
});
