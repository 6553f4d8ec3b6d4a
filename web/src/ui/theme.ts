import { useCallback, useLayoutEffect, useState } from "react";

export type Theme = "light" | "dark";

export const THEME_KEY = "kelva_theme";

function storedTheme(): Theme {
  try {
    return window.localStorage.getItem(THEME_KEY) === "dark" ? "dark" : "light";
  } catch {
    return "light";
  }
}

/**
 * The colour theme. Held by the workspace, so the stored choice reaches the page only once the
 * workspace opens; the attribute then stays on the root element for the page's lifetime.
 */
export function useTheme(): { theme: Theme; toggle: () => void } {
  const [theme, setTheme] = useState<Theme>(storedTheme);

  useLayoutEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
    try {
      window.localStorage.setItem(THEME_KEY, theme);
    } catch {
      // Only the memory across starts is lost.
    }
  }, [theme]);

  const toggle = useCallback(() => setTheme((t) => (t === "light" ? "dark" : "light")), []);
  return { theme, toggle };
}
