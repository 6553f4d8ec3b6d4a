import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { defineConfig } from "@playwright/test";

// Debian's Chromium, never a browser downloaded by the test tool.
function chromiumPath(): string {
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

export const BACKEND_PORT = Number(process.env.KELVA_E2E_PORT ?? 8765);
const dataDir = mkdtempSync(join(tmpdir(), "kelva-e2e-"));

export default defineConfig({
  testDir: "e2e",
  timeout: 30_000,
  workers: 1,
  reporter: [
    ["list"],
    ["json", { outputFile: process.env.KELVA_E2E_JSON ?? "test-results/e2e.json" }],
  ],
  use: {
    baseURL: `http://127.0.0.1:${BACKEND_PORT}`,
    launchOptions: {
      executablePath: chromiumPath(),
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
  webServer: {
    command: `python3 ../devbackend/run.py --backend-only --port ${BACKEND_PORT} --data ${dataDir}`,
    url: `http://127.0.0.1:${BACKEND_PORT}/api/health`,
    reuseExistingServer: false,
    timeout: 30_000,
  },
});
