// Driver of bench/chat.sh. Opens the chats section on a long conversation in headless Chromium
// and measures, each beside static HTML of the very same DOM (the page's own markup and style
// sheet, no script):
//   open      history answer received → last message painted
//   keystroke key down → its frame painted, and the main-thread work inside that span
//   append    chat answer received → reply painted (static: the same two messages inserted)
// Every figure is the median of several runs, in milliseconds.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { createRequire } from "node:module";

const require = createRequire(new URL("../web/package.json", import.meta.url));
const { chromium } = require("@playwright/test");
// The same browser flags as the browser tests.
const CHROMIUM_FLAGS = require("./e2e/chromium.json").flags;

const port = process.env.KELVA_BENCH_PORT;
const dataDir = process.env.KELVA_BENCH_DATA;
const expected = Number(process.env.KELVA_BENCH_MESSAGES ?? 5000);
const base = `http://127.0.0.1:${port}`;
const token = readFileSync(`${dataDir}/.api_token`, "utf8").trim();
const OPEN_RUNS = 5;
const KEYS = "skolko platezhei proshlo vchera";
const APPENDS = 5;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;
const progress = (what) => process.stderr.write(`  … ${what}\n`);

// In-page helpers, installed in both the app and the static copy.
function installProbes() {
  const area = () => document.querySelector("[data-testid=messages]");
  const MESSAGE = "[data-testid=message]";
  const count = () => area()?.querySelectorAll(MESSAGE).length ?? 0;
  // Resolves just after the next frame has been painted.
  const afterPaint = () =>
    new Promise((resolve) =>
      requestAnimationFrame((frameStart) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve({ frameStart, painted: performance.now() });
        channel.port2.postMessage(0);
      }),
    );
  // Resolves when the list holds `n` messages and that frame is painted. Counts from the
  // mutations themselves: a full count of a huge page on every change would be the bench's own cost.
  const whenCount = (n) =>
    new Promise((resolve) => {
      let c = count();
      const finish = () => afterPaint().then(resolve);
      if (c >= n) return finish();
      const change = (node, sign) => {
        if (node.nodeType !== Node.ELEMENT_NODE) return;
        c += sign * (node.matches(MESSAGE) ? 1 : node.querySelectorAll(MESSAGE).length);
      };
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          for (const node of r.addedNodes) change(node, 1);
          for (const node of r.removedNodes) change(node, -1);
        }
        if (c >= n) {
          observer.disconnect();
          finish();
        }
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
  // One key: down → its handlers and the render they cause → style and layout (forced at once,
  // so the figure is work, not the wait for the next frame) → the next frame painted.
  const keyProbe = () => {
    window.__keyResult = new Promise((resolve) => {
      let down = 0;
      const onDown = () => {
        down = performance.now();
        window.removeEventListener("keydown", onDown, true);
      };
      const onInput = () => {
        window.removeEventListener("input", onInput);
        // Queued after the page's own handlers have run and rendered.
        queueMicrotask(() => {
          void document.body.offsetHeight;
          const work = performance.now() - down;
          afterPaint().then(({ painted }) => resolve({ work, latency: painted - down }));
        });
      };
      window.addEventListener("keydown", onDown, true);
      window.addEventListener("input", onInput);
    });
  };
  const lastResponse = (fragment) => {
    const entries = performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes(fragment));
    return entries.at(-1);
  };
  // When the page's script gets each chat answer, past the network stack and its hand-over.
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const response = await pageFetch(...args);
    if (String(args[0]).endsWith("/api/chat")) window.__bench.chatHandedOver = performance.now();
    return response;
  };
  window.__bench = { count, whenCount, afterPaint, keyProbe, lastResponse, area };
}

function executable() {
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

const browser = await chromium.launch({
  executablePath: executable(),
  args: CHROMIUM_FLAGS,
});
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
// Thousands of messages on a shared two-core machine: waits are generous, the figures are medians.
context.setDefaultTimeout(600_000);
await context.addInitScript(installProbes);
const page = await context.newPage();
page.on("pageerror", (e) => console.error("page error:", e.message));

progress("loading the app");
await page.goto(`${base}/?token=${token}`);
const headChat = page.getByRole("button", { name: "Kelva AI", exact: true });
const otherChat = page.getByRole("button", { name: "Банк", exact: true });
// The first pane opens before the 1С base is known; wait for the base's conversation.
await page.getByRole("button", { name: "База 1С Бухгалтерия (демо)" }).waitFor();
await page.evaluate((n) => window.__bench.whenCount(n), expected);
const total = await page.evaluate(() => document.getElementsByTagName("*").length);

// Opening: leave for another chat, come back, and time the fresh pane: its newest messages
// painted (the pane draws a long history from its end) and the whole history in the page.
progress("opening the conversation");
const open = [];
const openAll = [];
const openTotal = [];
for (let run = 0; run < OPEN_RUNS; run++) {
  await otherChat.click();
  await page.waitForFunction(() => window.__bench.count() === 0);
  await page.evaluate((n) => {
    performance.clearResourceTimings();
    window.__open = {
      clicked: performance.now(),
      first: window.__bench.whenCount(1),
      all: window.__bench.whenCount(n),
    };
  }, expected);
  await headChat.click();
  const t = await page.evaluate(async () => {
    const first = (await window.__open.first).painted;
    const all = (await window.__open.all).painted;
    const answer = window.__bench.lastResponse("/api/history/").responseStart;
    return { first: first - answer, all: all - answer, total: first - window.__open.clicked };
  });
  open.push(t.first);
  openAll.push(t.all);
  openTotal.push(t.total);
}
const scrolledToEnd = await page.evaluate(() => {
  const a = window.__bench.area();
  return a.scrollHeight - a.scrollTop - a.clientHeight < 2;
});

progress("opening the static copy");
// Static copy of exactly this page: its markup and style sheet, no script.
const snapshot = await page.evaluate(() => {
  const root = document.documentElement.cloneNode(true);
  for (const s of root.querySelectorAll("script")) s.remove();
  return `<!doctype html>${root.outerHTML}`;
});
const staticHtml = snapshot.replace(
  "</body>",
  `<script>
    const a = document.querySelector("[data-testid=messages]");
    a.scrollTop = a.scrollHeight;
    window.__bench.afterPaint().then((p) => { window.__staticPainted = p.painted; });
  </script></body>`,
);
const staticPage = await context.newPage();
await staticPage.route(`${base}/static-bench.html`, (route) =>
  route.fulfill({ contentType: "text/html; charset=utf-8", body: staticHtml }),
);
await staticPage.bringToFront();
const staticOpen = [];
// The first load also fetches the style sheet; it is not counted.
for (let run = 0; run <= OPEN_RUNS; run++) {
  // Unloading the previous copy is no part of opening the next.
  await staticPage.goto("about:blank");
  await staticPage.goto(`${base}/static-bench.html`);
  await staticPage.waitForFunction(() => window.__staticPainted !== undefined);
  const t = await staticPage.evaluate(
    () => window.__staticPainted - performance.getEntriesByType("navigation")[0].responseStart,
  );
  if (run > 0) staticOpen.push(t);
}

// Keystrokes in the composer with the conversation open, then the same in the static copy.
async function typeMeasured(target, selector) {
  // A page in the background gets no frames.
  await target.bringToFront();
  const field = target.locator(selector);
  await field.click();
  const results = [];
  for (const key of KEYS) {
    // Listening before the key goes down.
    await target.evaluate(() => window.__bench.keyProbe());
    await target.keyboard.press(key === " " ? "Space" : key);
    results.push(await target.evaluate(() => window.__keyResult));
  }
  await field.fill("");
  return {
    latency: median(results.map((r) => r.latency)),
    work: median(results.map((r) => r.work)),
    worst: Math.max(...results.map((r) => r.work)),
  };
}
progress("typing");
const keys = await typeMeasured(page, "textarea");
const staticKeys = await typeMeasured(staticPage, "textarea");

// Appending: send, wait for the reply, time from the answer to the painted reply.
progress("appending replies");
await page.bringToFront();
const append = [];
const appendInPage = [];
const appendedHtml = [];
for (let run = 0; run < APPENDS; run++) {
  const before = await page.evaluate(() => window.__bench.count());
  await page.locator("textarea").fill(`Привет, проверка ${run + 1}`);
  await page.evaluate(() => performance.clearResourceTimings());
  const done = page.evaluate((n) => window.__bench.whenCount(n), before + 2);
  await page.keyboard.press("Enter");
  const { painted } = await done;
  const answered = await page.evaluate(() => window.__bench.lastResponse("/api/chat")?.responseEnd);
  append.push(painted - answered);
  appendInPage.push(painted - (await page.evaluate(() => window.__bench.chatHandedOver)));
  appendedHtml.push(
    await page.evaluate(() =>
      [...window.__bench.area().querySelectorAll("[data-testid=message]")]
        .slice(-2)
        .map((m) => m.outerHTML)
        .join(""),
    ),
  );
}
const staticAppend = [];
await staticPage.bringToFront();
for (const html of appendedHtml) {
  staticAppend.push(
    await staticPage.evaluate(async (markup) => {
      const a = window.__bench.area();
      const start = performance.now();
      a.lastElementChild.insertAdjacentHTML("beforeend", markup);
      a.scrollTop = a.scrollHeight;
      const { painted } = await window.__bench.afterPaint();
      return painted - start;
    }, html),
  );
}

await browser.close();

const ratio = median(open) / median(staticOpen);
console.log(`messages in the conversation: ${expected}; elements in the page: ${total}`);
console.log(
  `machine load (1, 5, 15 min): ${loadavg()
    .map((l) => l.toFixed(1))
    .join(", ")}`,
);
console.log(`list scrolled to the last message after opening: ${scrolledToEnd ? "yes" : "NO"}`);
console.log("");
console.log("                                   app           static HTML    ratio");
console.log(
  `open (answer → last message painted) ${ms(median(open)).padStart(10)}   ${ms(median(staticOpen)).padStart(10)}   ${ratio.toFixed(2)}×   (goal ≤ 1.5×)`,
);
console.log(
  `open (answer → all ${expected} in the page) ${ms(median(openAll)).padStart(7)}   ${ms(median(staticOpen)).padStart(10)}   ${(median(openAll) / median(staticOpen)).toFixed(2)}×`,
);
console.log(`open (click → last message painted)  ${ms(median(openTotal)).padStart(10)}`);
console.log(
  `keystroke, work per key              ${ms(keys.work).padStart(10)}   ${ms(staticKeys.work).padStart(10)}            (goal < 16 ms; slowest ${ms(keys.worst)})`,
);
console.log(
  `keystroke, key down → frame painted  ${ms(keys.latency).padStart(10)}   ${ms(staticKeys.latency).padStart(10)}`,
);
console.log(
  `append (answer → reply painted)      ${ms(median(append)).padStart(10)}   ${ms(median(staticAppend)).padStart(10)}   ${(median(append) / median(staticAppend)).toFixed(2)}×`,
);
console.log(
  `append (answer in the page → painted)${ms(median(appendInPage)).padStart(10)}   ${ms(median(staticAppend)).padStart(10)}   ${(median(appendInPage) / median(staticAppend)).toFixed(2)}×`,
);
console.log(`runs: open ${OPEN_RUNS}, keys ${KEYS.length}, appends ${APPENDS}; medians`);
