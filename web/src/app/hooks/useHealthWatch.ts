import { useEffect, useState } from "react";

// Between the workspace's health questions while the backend does not answer; the start-up
// question before the workspace opens has its own, much shorter pause.
export const HEALTH_WATCH_RETRY_MS = 2500;
/** Between two health questions while the backend answers. */
export const HEALTH_WATCH_MS = 12_000;

export type Health = "checking" | "ok" | "down";

/**
 * Follows the backend's health for as long as the component lives: a question every
 * HEALTH_WATCH_MS while it answers, every HEALTH_WATCH_RETRY_MS while it does not, and one at
 * once whenever `onNetworkError` reports a request that did not reach it. The value is what
 * the last answered question saw.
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
        () => next("down", HEALTH_WATCH_RETRY_MS),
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
