import { useEffect, useState } from "react";

// Between the workspace's health questions while the backend does not answer; the start-up
// question before the workspace opens has its own, much shorter pause.
export const HEALTH_WATCH_RETRY_MS = 2500;

export type Health = "checking" | "ok" | "down";

/** Runs `probe` until it succeeds once, HEALTH_WATCH_RETRY_MS apart. */
export function useHealthWatch(probe: () => Promise<unknown>): Health {
  const [health, setHealth] = useState<Health>("checking");
  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = () => {
      probe().then(
        () => {
          if (!cancelled) setHealth("ok");
        },
        () => {
          if (cancelled) return;
          setHealth("down");
          timer = setTimeout(attempt, HEALTH_WATCH_RETRY_MS);
        },
      );
    };
    attempt();
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [probe]);
  return health;
}
