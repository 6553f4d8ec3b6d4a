// Loading hooks shared by the workspace and the screens. They take plain functions and know
// nothing of the backend, so every layer above may use them.
import { useCallback, useEffect, useRef, useState } from "react";

export const LOAD_ATTEMPTS = 10;
export const LOAD_RETRY_DELAY_MS = 1000;
export const HEALTH_RETRY_MS = 2500;
/** Between two health questions while the backend answers. */
export const HEALTH_WATCH_MS = 12_000;

const ignore = () => {};

/**
 * Runs `fetch` on mount and whenever it changes, and gives back a `reload` that runs it again.
 * Only the newest run's answer is applied, and nothing once the component has gone. A failed
 * run goes to `onError` when given, else `reload` rejects (the automatic runs ignore it).
 */
export function useLoad<T>(
  fetch: () => Promise<T>,
  apply: (value: T) => void,
  onError?: (error: unknown) => void,
): () => Promise<void> {
  const latest = useRef(0);
  const handlers = useRef({ apply, onError });
  handlers.current = { apply, onError };

  const reload = useCallback(async () => {
    const ticket = ++latest.current;
    const current = () => ticket === latest.current;
    let value: T;
    try {
      value = await fetch();
    } catch (error) {
      if (!current()) return;
      const { onError: report } = handlers.current;
      if (!report) throw error;
      report(error);
      return;
    }
    if (current()) handlers.current.apply(value);
  }, [fetch]);

  useEffect(() => {
    reload().catch(ignore);
    return () => {
      latest.current++;
    };
  }, [reload]);

  return reload;
}

/** Runs `load` now and, after each failure, again LOAD_RETRY_DELAY_MS later, LOAD_ATTEMPTS times in all. */
export function useRetryingLoad(load: () => Promise<void>) {
  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = (i: number) => {
      load().catch(() => {
        if (cancelled || i + 1 >= LOAD_ATTEMPTS) return;
        timer = setTimeout(() => attempt(i + 1), LOAD_RETRY_DELAY_MS);
      });
    };
    attempt(0);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [load]);
}

export type Health = "checking" | "ok" | "down";

/**
 * Follows the backend's health for as long as the component lives: a question every
 * HEALTH_WATCH_MS while it answers, every HEALTH_RETRY_MS while it does not, and one at once
 * whenever `onNetworkError` reports a request that did not reach it. The value is what the
 * last answered question saw.
 */
export function useHealthWatch(
  probe: () => Promise<unknown>,
  onNetworkError?: (listener: () => void) => () => void,
): Health {
  const [health, setHealth] = useState<Health>("checking");
  useEffect(() => {
    let cancelled = false;
    let asking = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = () => {
      clearTimeout(timer);
      timer = undefined;
      if (asking) return;
      asking = true;
      const next = (state: Health, pause: number) => {
        asking = false;
        if (cancelled) return;
        setHealth(state);
        timer = setTimeout(attempt, pause);
      };
      probe().then(
        () => next("ok", HEALTH_WATCH_MS),
        () => next("down", HEALTH_RETRY_MS),
      );
    };
    attempt();
    const stopListening = onNetworkError?.(attempt);
    return () => {
      cancelled = true;
      clearTimeout(timer);
      stopListening?.();
    };
  }, [probe, onNetworkError]);
  return health;
}

/** Calls `onVisible` whenever the page becomes visible again. */
export function useVisibilityRefresh(onVisible: () => void) {
  useEffect(() => {
    const listener = () => {
      if (document.visibilityState === "visible") onVisible();
    };
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  }, [onVisible]);
}
