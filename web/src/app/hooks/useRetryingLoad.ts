import { useEffect } from "react";

export const LOAD_ATTEMPTS = 10;
export const LOAD_RETRY_DELAY_MS = 1000;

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
