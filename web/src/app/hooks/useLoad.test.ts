import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { deferred } from "../../api/testing";
import { useLoad } from "./useLoad";

describe("useLoad", () => {
  test("only the newest run's answer is applied", async () => {
    const answers = [deferred<string>(), deferred<string>()];
    let call = 0;
    const fetch = () => answers[call++].promise;
    const apply = vi.fn();
    const { result } = renderHook(() => useLoad(fetch, apply));
    let second: Promise<void> = Promise.resolve();
    act(() => {
      second = result.current();
    });
    await act(async () => {
      answers[1].resolve("новое");
      answers[0].resolve("старое");
      await second;
    });
    expect(apply.mock.calls).toEqual([["новое"]]);
  });

  test("a failure goes to onError when given, else the reload rejects", async () => {
    const failure = new Error("нет");
    const fetch = () => Promise.reject(failure);
    const onError = vi.fn();
    const reported = renderHook(() => useLoad(fetch, vi.fn(), onError));
    await act(async () => {});
    await act(async () => reported.result.current());
    // Once on mount, once for the reload.
    expect(onError.mock.calls).toEqual([[failure], [failure]]);

    const bare = renderHook(() => useLoad(fetch, vi.fn()));
    await expect(bare.result.current()).rejects.toBe(failure);
  });

  test("nothing is applied once the component has gone", async () => {
    const answer = deferred<string>();
    const apply = vi.fn();
    const { unmount } = renderHook(() => useLoad(() => answer.promise, apply));
    unmount();
    await act(async () => answer.resolve("поздно"));
    expect(apply).not.toHaveBeenCalled();
  });
});
