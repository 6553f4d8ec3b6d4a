// Journal drawing benchmark, in Debian's headless Chromium: how long the journal takes to draw
// 500 log lines, most of them carrying JSON payloads, once the answer has arrived, and how long a
// change of the source filter takes to show. The built client (web/dist) is served from here and
// every backend call is answered by the browser driver, so only the page's own work is timed.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { cpus, loadavg } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(root, "web", "dist");
const require = createRequire(join(root, "web", "package.json"));
const { chromium } = require("@playwright/test");
// The same browser flags as the browser tests.
const CHROMIUM_FLAGS = require("./e2e/chromium.json").flags;

const MOUNTS = Number(process.env.KELVA_BENCH_MOUNTS ?? 20);
const SWITCHES = Number(process.env.KELVA_BENCH_SWITCHES ?? 10);
const GOAL_MS = 50;
const SWITCH_GOAL_MS = 25;

// --- 500 lines, four in five with a JSON payload -------------------------------------------
function logLines() {
  const loggers = ["kelva.llm.gemini", "kelva.head_agent", "app.onec_client", "kelva.server"];
  const markers = ["payload:", "response:", "raw:"];
  const lines = [];
  for (let i = 0; i < 500; i++) {
    const time = `2025-03-01 10:${String(Math.floor(i / 60) % 60).padStart(2, "0")}:${String(i % 60).padStart(2, "0")},${String(i).padStart(3, "0")}`;
    const logger = loggers[i % loggers.length];
    if (i % 5 === 4) {
      const level = i % 15 === 4 ? "ERROR" : "INFO";
      lines.push(`${time} [${level}] ${logger}: запрос ${i} обработан за ${i % 97} мс`);
      continue;
    }
    const payload = {
      request_id: `req-${i}`,
      agent: "Банк и касса",
      documents: Array.from({ length: 3 }, (_, n) => ({
        number: `ПП-${i}-${n}`,
        counterparty: "ОсОО «Ала-Тоо Трейд»",
        sum: 1250.5 * (n + 1),
        lines: [{ item: "Услуги связи", qty: n + 1, price: 1250.5 }],
      })),
      flags: { can_post: i % 2 === 0, legacy: false },
      empty: {},
    };
    const marker = markers[i % markers.length];
    lines.push(`${time} [DEBUG] ${logger}: ${marker} ${JSON.stringify(payload)}`);
  }
  return lines;
}

const LINES = logLines();
const LOGS_BODY = JSON.stringify({
  lines: LINES,
  log_level: "DEBUG",
  file_size: LINES.reduce((n, l) => n + Buffer.byteLength(l) + 1, 0),
});

// --- the built page, served as the backend would --------------------------------------------
const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};
function serveDist() {
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist)) return res.writeHead(404).end();
    try {
      const body = readFileSync(file);
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const API = {
  "/api/health": { auth_required: false },
  "/api/agents": [],
  "/api/onec-profiles": { profiles: [], active_profile_id: "" },
};

// --- in the page: when the answer arrives, and when the list has been drawn -----------------
function pageProbes() {
  const original = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const response = await original(...args);
    if (String(args[0]).includes("/logs?")) window.__logsAnswerAt = performance.now();
    return response;
  };
  // The rows the page shows: in the list and not hidden by a `display: none` rule of its style
  // sheets. Matching selectors leaves the page's own style and layout work to the page.
  let hiding;
  const shownRows = () => {
    if (hiding === undefined) {
      const selectors = [];
      const walk = (rules) => {
        for (const rule of rules) {
          // Rules for other media (print) hide nothing on screen.
          if (rule.media && !matchMedia(rule.media.mediaText).matches) continue;
          if (rule.cssRules) walk(rule.cssRules);
          if (rule.selectorText && rule.style?.display === "none")
            selectors.push(rule.selectorText);
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      hiding = selectors.join(", ");
    }
    const rows = [...document.querySelectorAll('[data-testid="log-row"]')];
    return hiding ? rows.filter((row) => !row.closest(hiding)).length : rows.length;
  };
  window.__shownRows = shownRows;
  // Call before the change. Resolves once `count` rows are shown: `layout` when style and layout
  // are done, `frame` right after the first frame that shows them has been produced.
  window.__awaitRows = (count) =>
    new Promise((resolve) => {
      const rows = shownRows;
      let layout;
      const laidOut = () => {
        if (layout !== undefined) return;
        document.body.getBoundingClientRect();
        layout = performance.now();
      };
      const observer = new MutationObserver(() => {
        if (rows() !== count) return;
        observer.disconnect();
        laidOut();
      });
      observer.observe(document.body, { childList: true, attributes: true, subtree: true });
      // Polled at the start of every frame, ahead of the page's own frame callbacks: the first
      // frame that holds the rows paints them, and the message posted here runs just after.
      const poll = () => {
        if (rows() !== count) {
          requestAnimationFrame(poll);
          return;
        }
        observer.disconnect();
        laidOut();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve({ layout, frame: performance.now() });
        channel.port2.postMessage(0);
      };
      requestAnimationFrame(poll);
    });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x) => x.toFixed(1).padStart(6);
// Min, median and max: on a shared machine the minimum is the closest to the page's own cost.
const spread = (xs) => `${fmt(Math.min(...xs))} /${fmt(median(xs))} /${fmt(Math.max(...xs))}`;

function report(name, samples, goal = GOAL_MS) {
  const layout = samples.map((s) => s.layout);
  const frame = samples.map((s) => s.frame);
  const verdict = median(frame) < goal ? "under" : "OVER";
  console.log(
    `${name.padEnd(38)} ${spread(layout)}   ${spread(frame)}   median ${verdict} ${goal} ms`,
  );
}

async function main() {
  const server = await serveDist();
  const port = server.address().port;
  // Playwright gives the browser a fresh profile directory of its own.
  const browser = await chromium.launch({
    executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
    args: CHROMIUM_FLAGS,
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(pageProbes);
    await page.route("**/api/**", (route) => {
      const path = new URL(route.request().url()).pathname;
      const body = path === "/api/logs" ? LOGS_BODY : JSON.stringify(API[path] ?? {});
      return route.fulfill({ status: 200, contentType: "application/json", body });
    });
    await page.goto(`http://127.0.0.1:${port}/`);

    const chats = page.getByRole("button", { name: "Чаты" });
    const journal = page.getByRole("button", { name: "Журнал" });
    // Every line is drawn at once; timed until all of them are in place.
    const draws = [];
    for (let i = 0; i < MOUNTS; i++) {
      await chats.click();
      await page.evaluate(() => {
        window.__logsAnswerAt = undefined;
        window.__all = window.__awaitRows(500);
      });
      await journal.click();
      draws.push(
        await page.evaluate(async () => {
          const drawn = await window.__all;
          return {
            layout: drawn.layout - window.__logsAnswerAt,
            frame: drawn.frame - window.__logsAnswerAt,
          };
        }),
      );
    }

    const counts = {
      "": 500,
      ai: LINES.filter((l) => /\] kelva\.(llm|head_agent)/.test(l)).length,
    };
    counts["1c"] = LINES.filter((l) => l.includes("] app.onec_client:")).length;
    const steps = [
      ["all → ИИ", "ai"],
      ["ИИ → 1С", "1c"],
      ["1С → all", ""],
    ];
    const switches = Object.fromEntries(steps.map(([name]) => [name, []]));
    for (let i = 0; i < SWITCHES; i++) {
      for (const [name, value] of steps) {
        switches[name].push(
          await page.evaluate(
            async ({ value, count }) => {
              const select = document.querySelector('select[aria-label="Источник"]');
              const allDrawn = window.__awaitRows(count);
              const start = performance.now();
              select.value = value;
              select.dispatchEvent(new Event("change", { bubbles: true }));
              const drawn = await allDrawn;
              return { layout: drawn.layout - start, frame: drawn.frame - start };
            },
            { value, count: counts[value] },
          ),
        );
      }
    }

    // What was timed is what the user sees: each filter shows exactly its rows, by the browser's
    // own reckoning (which styles every row, so it is asked only here).
    for (const [name, value] of steps) {
      const shown = await page.evaluate(async (value) => {
        const select = document.querySelector('select[aria-label="Источник"]');
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        await new Promise(requestAnimationFrame);
        const rows = [...document.querySelectorAll('[data-testid="log-row"]')];
        return rows.filter((row) => row.checkVisibility()).length;
      }, value);
      if (shown !== counts[value]) {
        throw new Error(`source filter ${name}: ${shown} rows shown, ${counts[value]} expected`);
      }
    }

    // The same measure around a change that draws nothing new: what the machine itself adds.
    const idle = [];
    for (let i = 0; i < SWITCHES; i++) {
      idle.push(
        await page.evaluate(async () => {
          const start = performance.now();
          document.body.dataset.tick = String(start);
          const end = await window.__awaitRows(window.__shownRows());
          return { layout: end.layout - start, frame: end.frame - start };
        }),
      );
    }

    const payloadLines = LINES.filter((l) => l.includes("[DEBUG]")).length;
    console.log(
      `journal: 500 lines (${payloadLines} with JSON payloads, ${(LOGS_BODY.length / 1024).toFixed(0)} KB answer), ` +
        `Chromium headless, ${MOUNTS} draws, ${SWITCHES} rounds of filter switches`,
    );
    console.log(
      `load average ${loadavg()
        .map((l) => l.toFixed(2))
        .join(" ")}, ${cpus().length} cores`,
    );
    console.log(
      `${"ms: min / median / max".padEnd(38)} ${"until laid out".padEnd(24)}   ${"until the next frame".padEnd(24)}`,
    );
    report("idle frame (baseline)", idle);
    report("draw after the answer: all 500 lines", draws);
    for (const [name, value] of steps) {
      report(`source filter ${name}: all ${counts[value]}`, switches[name], SWITCH_GOAL_MS);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
