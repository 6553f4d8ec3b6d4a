// Loading a value for a component, the newest answer only.
import { useCallback, useEffect, useRef } from "react";
import { ignore } from "../../api";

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
