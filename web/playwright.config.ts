import { execFileSync } from "node:child_process";
import { defineConfig } from "@playwright/test";
// The browser flags, shared with the benchmarks in bench/.
import chromium from "./e2e/chromium.json" with { type: "json" };

// Debian's Chromium, never a browser downloaded by the test tool (Playwright gives each run a
// fresh profile directory of its own).
function chromiumPath(): string {
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// Each test file starts the development backends it needs (e2e/fixtures.ts), on ports of its
// worker's own. The page is the built client (web/dist), which those backends serve.
export default defineConfig({
  testDir: "e2e",
  timeout: 30_000,
  // Generous for a loaded 2-core machine; a passing wait returns as soon as it holds.
  expect: { timeout: 10_000 },
  // Ports are per worker (e2e/fixtures.ts) and every backend has its own data directory, so
  // two workers share nothing; a file's tests run in order on one worker.
  workers: 2,
  // On CI a test that fails once gets one more run; the summary still names it as flaky.
  retries: process.env.CI ? 1 : 0,
  reporter: [
    ["list"],
    ["json", { outputFile: process.env.KELVA_E2E_JSON ?? "test-results/e2e.json" }],
  ],
  use: {
    launchOptions: {
      executablePath: chromiumPath(),
      args: chromium.flags,
    },
  },
});
