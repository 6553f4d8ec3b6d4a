// Driver of bench/chat.sh. Opens the chats section on a long conversation in headless Chromium
// and measures, each beside static HTML of the same conversation (the page's own markup and style
// sheet with every message drawn, no script):
//   open      history answer received → last message painted (the first opening, and coming
//             back from another chat)
//   keystroke key down → its frame painted, and the main-thread work inside that span
//   append    chat answer received → reply painted (static: the same two messages inserted), for
//             the development backend's immediate reply and for a late one, held back by the
//             backend. After a key press Chromium holds the page's tasks, the answer's among them,
//             until the frame that answers the key is drawn: a reply that comes within a few
//             milliseconds of Enter is painted in the second frame after it at the soonest.
//   memory    the renderer's resident memory and the page's JS heap after opening, and the
//             memory again once the garbage is collected
// The list draws only the messages near the view; the static copy's markup is gathered by
// scrolling through the whole conversation, which also checks that every message is reachable.
// Above KELVA_BENCH_STATIC_MAX messages (default 20,000) static HTML of the whole conversation
// is more than Chromium loads, and the static copy is the page as drawn.
// Every figure is the median of several runs, in milliseconds. With KELVA_BENCH_TRACE=folder each
// append is also recorded as a Chromium performance trace there (DevTools opens them).
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { jsHeap, rendererMemory } from "./browser-memory.mjs";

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
const STATIC_MAX = Number(process.env.KELVA_BENCH_STATIC_MAX ?? 20000);
// Scrolling through a very long conversation takes minutes on a loaded machine; 0 skips it.
const SCROLL_THROUGH = process.env.KELVA_BENCH_SCROLL_THROUGH !== "0";
// How long the backend holds a late reply (bench/chat.sh starts it so).
const LATE_REPLY_MS = Number(process.env.KELVA_BENCH_LATE_REPLY ?? 0.25) * 1000;
const TRACE_DIR = process.env.KELVA_BENCH_TRACE;
const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "blink.user_timing",
  "loading",
  "toplevel",
  "v8.execute",
  "cc",
];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;
const progress = (what) => process.stderr.write(`  … ${what}\n`);

// In-page helpers, installed in both the app and the static copy.
function installProbes(expected) {
  const area = () => document.querySelector("[data-testid=messages]");
  const MESSAGE = "[data-testid=message]";
  const LAST = `[data-message-index="${expected - 1}"]`;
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
  // Resolves when the conversation's last message is in the page and that frame is painted.
  const whenLast = () =>
    new Promise((resolve) => {
      const finish = () => afterPaint().then(resolve);
      if (document.querySelector(LAST)) return finish();
      const observer = new MutationObserver(() => {
        if (!document.querySelector(LAST)) return;
        observer.disconnect();
        finish();
      });
      // From the page's start there is no body yet.
      observer.observe(document, { childList: true, subtree: true });
    });
  // The first opening, watched from the page's start.
  window.__firstOpen = whenLast();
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
  // The timing of a response read from its stream is listed a moment after its last byte is read.
  const responseOf = async (fragment) => {
    for (;;) {
      const entry = lastResponse(fragment);
      if (entry) return entry;
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
  };
  // When the page's script gets each chat answer, past the network stack and its hand-over.
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const response = await pageFetch(...args);
    if (String(args[0]).endsWith("/api/chat")) window.__bench.chatHandedOver = performance.now();
    return response;
  };
  window.__bench = { count, whenLast, afterPaint, keyProbe, lastResponse, responseOf, area };
}

let tracing = null;
async function startTrace(target) {
  const session = await target.context().newCDPSession(target);
  const events = [];
  session.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await session.send("Tracing.start", {
    traceConfig: { includedCategories: TRACE_CATEGORIES },
    transferMode: "ReportEvents",
  });
  tracing = { session, events };
}
async function stopTrace(file) {
  const { session, events } = tracing;
  const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
  await session.send("Tracing.end");
  await complete;
  await session.detach();
  writeFileSync(file, JSON.stringify({ traceEvents: events }));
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
await context.addInitScript(installProbes, expected);
const page = await context.newPage();
page.on("pageerror", (e) => console.error("page error:", e.message));

progress("loading the app");
await page.goto(`${base}/?token=${token}`);
const headChat = page.getByRole("button", { name: "Kelva AI", exact: true });
const otherChat = page.getByRole("button", { name: "Банк", exact: true });
// The first pane opens before the 1С base is known; wait for the base's conversation.
await page.getByRole("button", { name: "База 1С Бухгалтерия (демо)" }).waitFor();
const firstOpen = await page.evaluate(async () => {
  const { painted } = await window.__firstOpen;
  return painted - (await window.__bench.responseOf("/api/history/main")).responseStart;
});
// Whatever the page does right after opening (drawing near the view) is part of what it holds.
await page.evaluate(() => new Promise((done) => setTimeout(done, 1000)));
const total = await page.evaluate(() => document.getElementsByTagName("*").length);
const drawnAfterOpening = await page.evaluate(() => window.__bench.count());
const memoryFirst = rendererMemory();
const heapFirst = await jsHeap(page);
// What is left once the garbage is collected: what the page holds, not what the engine has yet
// to take back.
const memoryFirstHeld = rendererMemory();

// Opening again: leave for another chat, come back, and time the fresh pane until its last
// message is painted.
progress("opening the conversation again");
const open = [];
const openTotal = [];
for (let run = 0; run < OPEN_RUNS; run++) {
  await otherChat.click();
  await page.waitForFunction(() => window.__bench.count() === 0);
  await page.evaluate(() => {
    performance.clearResourceTimings();
    window.__open = { clicked: performance.now(), last: window.__bench.whenLast() };
  });
  await headChat.click();
  const t = await page.evaluate(async () => {
    const last = (await window.__open.last).painted;
    const answer = (await window.__bench.responseOf("/api/history/")).responseStart;
    return { last: last - answer, total: last - window.__open.clicked };
  });
  open.push(t.last);
  openTotal.push(t.total);
}
await page.evaluate(() => new Promise((done) => setTimeout(done, 1000)));
const memoryAgain = rendererMemory();
const heapAgain = await jsHeap(page);
const memoryAgainHeld = rendererMemory();
// The floor under any opening: the same answer fetched by the page and parsed, nothing drawn;
// its bytes gathered, then decoded and parsed at once (as the client reads answers), and beside
// that by response.json(), which decodes the body as it arrives.
progress("reading the answer alone");
const readAlone = [];
const readAloneJson = [];
for (let run = 0; run < 3; run++) {
  for (const [figures, whole] of [
    [readAlone, true],
    [readAloneJson, false],
  ]) {
    figures.push(
      await page.evaluate(
        async ({ token, whole }) => {
          performance.clearResourceTimings();
          const path = "/api/history/main%3A__head__";
          const response = await fetch(path, { headers: { "X-Kelva-Token": token } });
          let value;
          if (whole) {
            const reader = response.body.getReader();
            const chunks = [];
            let size = 0;
            for (let read = await reader.read(); !read.done; read = await reader.read()) {
              chunks.push(read.value);
              size += read.value.length;
            }
            const bytes = new Uint8Array(size);
            let at = 0;
            for (const chunk of chunks) {
              bytes.set(chunk, at);
              at += chunk.length;
            }
            value = JSON.parse(new TextDecoder().decode(bytes));
          } else {
            value = await response.json();
          }
          const parsed = performance.now();
          if (!Array.isArray(value.messages)) throw new Error("no history");
          return parsed - (await window.__bench.responseOf("/api/history/")).responseStart;
        },
        { token, whole },
      ),
    );
  }
}
const scrolledToEnd = await page.evaluate(() => {
  const a = window.__bench.area();
  return a.scrollHeight - a.scrollTop - a.clientHeight < 2;
});

// Through the whole conversation from its top, gathering each run of messages as drawn: every
// message must be reachable. A tall window makes for fewer steps.
progress("scrolling through the conversation");
await page.setViewportSize({ width: 1280, height: 4000 });
const gathered = !SCROLL_THROUGH
  ? { seen: -1, runs: [], all: 0 }
  : await page.evaluate(
      async ({ whole }) => {
        const a = window.__bench.area();
        const runs = new Map();
        const seen = new Set();
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        a.scrollTop = 0;
        for (;;) {
          await frame();
          await frame();
          for (const run of a.querySelectorAll(":scope > [data-run]")) {
            if (whole)
              runs.set(Number(run.dataset.run), [
                run.outerHTML,
                run.getBoundingClientRect().height,
              ]);
            for (const m of run.querySelectorAll("[data-testid=message]"))
              seen.add(m.dataset.messageIndex);
          }
          if (a.scrollTop + a.clientHeight >= a.scrollHeight - 1) break;
          a.scrollTop += a.clientHeight * 1.5;
        }
        a.scrollTop = a.scrollHeight;
        const all = runs.size === 0 ? 0 : Math.max(...runs.keys()) + 1;
        return { seen: seen.size, runs: whole ? [...runs.entries()] : [], all };
      },
      { whole: expected <= STATIC_MAX },
    );
await page.setViewportSize({ width: 1280, height: 800 });
await page.evaluate(() => window.__bench.afterPaint());

progress("opening the static copy");
// Static copy of this page: its markup and style sheet, no script, with every run drawn. As the
// best a static page can do, runs before the last two skip layout and paint while off screen.
const snapshot = await page.evaluate((runs) => {
  const root = document.documentElement.cloneNode(true);
  for (const s of root.querySelectorAll("script")) s.remove();
  const area = root.querySelector("[data-testid=messages]");
  const blocks = [...area.querySelectorAll(":scope > [data-run], :scope > [data-stretch]")];
  if (runs.length > 0) {
    const ordered = [...runs].sort((x, y) => x[0] - y[0]);
    const markup = ordered.map(([, [html, height]], i) =>
      i < ordered.length - 2 && height > 0
        ? html.replace(
            /^<div /,
            `<div style="content-visibility:auto;contain-intrinsic-size:auto ${height}px" `,
          )
        : html,
    );
    blocks[0].insertAdjacentHTML("beforebegin", markup.join(""));
    for (const block of blocks) block.remove();
  }
  return `<!doctype html>${root.outerHTML}`;
}, gathered.runs);
const staticWhole = gathered.runs.length > 0 && gathered.runs.length === gathered.all;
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

// Appending: send, wait for the reply, time from the answer to the painted reply. `text` is sent
// `count` times after `sent` earlier appends.
async function appendReplies(text, count, sent) {
  await page.bringToFront();
  const result = { append: [], inPage: [], html: [] };
  for (let run = 0; run < count; run++) {
    await page.locator("textarea").fill(`${text} ${run + 1}`);
    await page.evaluate(() => performance.clearResourceTimings());
    // The reply is the message two places after the current last one.
    const done = page.evaluate(
      (last) => {
        const selector = `[data-message-index="${last}"]`;
        return new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (!document.querySelector(selector)) return;
            observer.disconnect();
            window.__bench.afterPaint().then(resolve);
          });
          observer.observe(document.body, { childList: true, subtree: true });
        });
      },
      expected + 2 * (sent + run) + 1,
    );
    if (TRACE_DIR) await startTrace(page);
    await page.keyboard.press("Enter");
    const { painted } = await done;
    if (TRACE_DIR) await stopTrace(`${TRACE_DIR}/append-${sent + run + 1}.json`);
    const answered = await page.evaluate(
      () => window.__bench.lastResponse("/api/chat")?.responseEnd,
    );
    result.append.push(painted - answered);
    result.inPage.push(painted - (await page.evaluate(() => window.__bench.chatHandedOver)));
    result.html.push(
      await page.evaluate(() =>
        [...window.__bench.area().querySelectorAll("[data-testid=message]")]
          .slice(-2)
          .map((m) => m.outerHTML),
      ),
    );
  }
  return result;
}
async function staticAppends(htmls) {
  await staticPage.bringToFront();
  const times = [];
  for (const html of htmls) {
    times.push(
      await staticPage.evaluate(async (markup) => {
        const a = window.__bench.area();
        const start = performance.now();
        a.lastElementChild.insertAdjacentHTML("beforeend", markup.join(""));
        a.scrollTop = a.scrollHeight;
        const { painted } = await window.__bench.afterPaint();
        return painted - start;
      }, html),
    );
  }
  return times;
}
// The static copy doing what the app does on Enter: it inserts the sent message's markup, sends
// the same message, and inserts the reply's markup once it has read the answer. The browser's hold
// on tasks after a key press, and the frame that shows the sent message, then weigh on both alike.
async function staticSentAppends(htmls, text) {
  await staticPage.bringToFront();
  await staticPage.locator("textarea").click();
  const times = [];
  for (const [run, html] of htmls.entries()) {
    // Listening before the key goes down (input is handled ahead of other tasks).
    await staticPage.evaluate(
      ({ markup, message, token }) => {
        window.__staticSent = new Promise((resolve, reject) => {
          const field = document.querySelector("textarea");
          const onKey = (event) => {
            if (event.key !== "Enter") return;
            send(event).catch(reject);
          };
          const send = async (event) => {
            event.preventDefault();
            field.removeEventListener("keydown", onKey);
            const [sent, reply] = markup;
            const a = window.__bench.area();
            a.lastElementChild.insertAdjacentHTML("beforeend", sent);
            a.scrollTop = a.scrollHeight;
            performance.clearResourceTimings();
            const response = await fetch("/api/chat", {
              method: "POST",
              headers: { "Content-Type": "application/json", "X-Kelva-Token": token },
              body: JSON.stringify({
                message,
                agent_id: "",
                conversation_id: "main:__head__",
                history: [],
                file_ids: [],
              }),
            });
            await response.json();
            a.lastElementChild.insertAdjacentHTML("beforeend", reply);
            a.scrollTop = a.scrollHeight;
            const { painted } = await window.__bench.afterPaint();
            resolve(painted - window.__bench.lastResponse("/api/chat").responseEnd);
          };
          field.addEventListener("keydown", onKey);
        });
      },
      { markup: html, message: `${text} ${run + 1}`, token },
    );
    await staticPage.keyboard.press("Enter");
    times.push(await staticPage.evaluate(() => window.__staticSent));
  }
  return times;
}
progress("appending replies");
const appended = await appendReplies("Привет, проверка", APPENDS, 0);
const { append, inPage: appendInPage } = appended;
// The same with a reply that the backend holds back (its message says "медленно"), so that it
// comes after the page has drawn the sent message: no key press holds its answer back then.
progress("appending late replies");
const late = await appendReplies("медленно, проверка", APPENDS, APPENDS);
const staticAppend = await staticAppends(appended.html);
const staticLate = await staticAppends(late.html);
const staticSent = await staticSentAppends(appended.html, "Привет, статика");

await browser.close();

const ratio = median(open) / median(staticOpen);
const mb = (x) => `${x.toFixed(0)} MB`;
console.log(
  `messages in the conversation: ${expected}; after opening: ${drawnAfterOpening} drawn, elements in the page: ${total}`,
);
console.log(
  `every message reached by scrolling: ${gathered.seen < 0 ? "not checked" : gathered.seen === expected ? "yes" : `NO (${gathered.seen})`}`,
);
console.log(
  `static copy: ${staticWhole ? "the whole conversation drawn" : "the page as drawn (the whole conversation is too large for static HTML)"}`,
);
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
  `first opening (answer → last painted) ${ms(firstOpen).padStart(9)}                (coming back must cost no more)`,
);
console.log(`open (click → last message painted)  ${ms(median(openTotal)).padStart(10)}`);
console.log(
  `the answer alone (answer → parsed)   ${ms(median(readAlone)).padStart(10)}                (the floor under opening)`,
);
console.log(`  … read by response.json()          ${ms(median(readAloneJson)).padStart(10)}`);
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
console.log(
  `append, sent by Enter in both       ${ms(median(append)).padStart(10)}   ${ms(median(staticSent)).padStart(10)}   ${(median(append) / median(staticSent)).toFixed(2)}×   (goal ≤ 1.5×; static shows the sent message, sends it, shows the reply)`,
);
console.log(
  `append, late reply (answer → painted)${ms(median(late.append)).padStart(10)}   ${ms(median(staticLate)).padStart(10)}   ${(median(late.append) / median(staticLate)).toFixed(2)}×   (the answer ${LATE_REPLY_MS} ms after the key)`,
);
console.log(
  `renderer memory after the first opening  ${mb(memoryFirst.largest)} (all ${memoryFirst.count} renderers ${mb(memoryFirst.all)}); JS heap used ${mb(heapFirst.used)} of ${mb(heapFirst.total)}; after a collection ${mb(memoryFirstHeld.largest)}`,
);
console.log(
  `renderer memory after opening ${OPEN_RUNS + 1} times   ${mb(memoryAgain.largest)} (all ${memoryAgain.count} renderers ${mb(memoryAgain.all)}); JS heap used ${mb(heapAgain.used)} of ${mb(heapAgain.total)}; after a collection ${mb(memoryAgainHeld.largest)}`,
);
console.log(`runs: open ${OPEN_RUNS}, keys ${KEYS.length}, appends ${APPENDS}; medians`);
