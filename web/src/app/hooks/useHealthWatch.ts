import { useEffect, useState } from "react";

export const HEALTH_RETRY_MS = 2500;

export type Health = "checking" | "ok" | "down";

/** Runs `probe` until it succeeds once, HEALTH_RETRY_MS apart. */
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
          timer = setTimeout(attempt, HEALTH_RETRY_MS);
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
