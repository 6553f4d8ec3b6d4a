import { useEffect } from "react";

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
