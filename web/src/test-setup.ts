// Unmount what each test rendered and restore the page between tests.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { resetFileStores } from "./chat/compose/stagedFiles";

afterEach(() => {
  // Pure-logic files run in the node environment, without a page.
  if (typeof document !== "undefined") {
    cleanup();
    localStorage.clear();
    document.documentElement.removeAttribute("data-theme");
  }
  // The file stores live as long as the page, which for the tests is the whole file.
  resetFileStores();
});
