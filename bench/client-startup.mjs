// Start-up of the client, cold: the development backend is started afresh for every run and the
// built page is opened as the shell opens it (the shell's bridge hands out the token; the page
// talks to 127.0.0.1:8000), in headless Chromium. Split into:
//   backend   process start → health answers
//   page      navigation → document and script loaded → script run (its first render)
//   API       → health answered → agents answered (and the 1С profiles)
//   paint     → the chat list painted with the agents' chats
// The client's share is navigation → chat list painted, all of it after the backend is healthy.
// Needs port 8000 free (run it in a network namespace of its own). KELVA_BENCH_RUNS (default 7).
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "web", "package.json"));
const { chromium } = require("@playwright/test");
const CHROMIUM_FLAGS = require("./e2e/chromium.json").flags;
const RUNS = Number(process.env.KELVA_BENCH_RUNS ?? 7);
const BASE = "http://127.0.0.1:8000";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startBackend(data) {
  const started = performance.now();
  const child = spawn(
    "python3",
    [join(root, "devbackend/run.py"), "--backend-only", "--data", data],
    {
      stdio: "ignore",
      env: { ...process.env, KELVA_AUTH_REQUIRED: "0" },
    },
  );
  for (;;) {
    if (child.exitCode !== null) throw new Error("the backend exited");
    try {
      if ((await fetch(`${BASE}/api/health`)).ok) break;
    } catch {
      // not listening yet
    }
    await sleep(10);
  }
  return { child, healthy: performance.now() - started };
}

// In the page, from its first moment: the shell's bridge, and when the chat list is painted.
function probes(token) {
  window.__HOST__ = { core: { invoke: async () => token } };
  // The script has run when the page's root first holds something (the start-up text).
  window.__firstRender = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!document.getElementById("root")?.firstChild) return;
      observer.disconnect();
      resolve(performance.now());
    });
    observer.observe(document, { childList: true, subtree: true });
  });
  window.__listPainted = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      const list = document.querySelector('nav[aria-label="Чаты"]');
      if (!list || list.querySelectorAll("button").length < 2) return;
      observer.disconnect();
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
      });
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
  args: CHROMIUM_FLAGS,
});
const rows = [];
try {
  for (let run = 0; run <= RUNS; run++) {
    const data = mkdtempSync(join(tmpdir(), "kelva-startup-"));
    const { child, healthy } = await startBackend(data);
    try {
      const token = readFileSync(join(data, ".api_token"), "utf8").trim();
      // A fresh context: nothing cached from the previous run.
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript(probes, token);
      const page = await context.newPage();
      await page.goto(`${BASE}/`);
      const t = await page.evaluate(async () => {
        const painted = await window.__listPainted;
        const nav = performance.getEntriesByType("navigation")[0];
        const resources = performance.getEntriesByType("resource");
        const end = (part) => resources.find((e) => e.name.includes(part))?.responseEnd ?? NaN;
        return {
          document: nav.responseEnd,
          script: end("/assets/index"),
          firstRender: await window.__firstRender,
          health: end("/api/health"),
          agents: end("/api/agents"),
          profiles: end("/api/onec-profiles"),
          painted,
        };
      });
      await context.close();
      // The first run warms the disk cache and the browser; it is not counted.
      if (run > 0) rows.push({ healthy, ...t });
    } finally {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      rmSync(data, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}

const col = (key) =>
  median(rows.map((r) => r[key]))
    .toFixed(1)
    .padStart(8);
console.log(`client start-up, cold backend, Chromium headless, ${RUNS} runs, medians in ms`);
console.log(
  `machine load (1, 5, 15 min): ${loadavg()
    .map((l) => l.toFixed(1))
    .join(", ")}`,
);
console.log(`backend: process start → health answers      ${col("healthy")}`);
console.log("page, from navigation:");
console.log(`  document loaded                            ${col("document")}`);
console.log(`  script loaded                              ${col("script")}`);
console.log(`  script run, first render                    ${col("firstRender")}`);
console.log(`  health answered                            ${col("health")}`);
console.log(`  agents answered                            ${col("agents")}`);
console.log(`  1С profiles answered                       ${col("profiles")}`);
console.log(`  chat list painted (the client's share)     ${col("painted")}   (goal < 150)`);
