// Unmount what each test rendered and restore the page between tests. Files that test plain
// logic run without a page (first line `// @vitest-environment node`) and skip this.
import { afterEach } from "vitest";

if (typeof document !== "undefined") {
  const { cleanup } = await import("@testing-library/react");
  afterEach(() => {
    cleanup();
    localStorage.clear();
    document.documentElement.removeAttribute("data-theme");
  });
}
