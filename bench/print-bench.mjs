// Driver of bench/print.sh. Opens a long conversation in headless Chromium and prints it as
// "Печать" does, measuring (medians of several runs, in milliseconds):
//   draw      the click on "Печать" → the call to the engine's print (every message drawn for
//             paper; the call is noted, not answered: a headless engine has no dialog)
//   layout    the page laid out for paper (print media set, style and layout forced at once,
//             measured from this driver)
//   request → layout ready   the two together
//   pdf       the engine's PDF of the laid-out page, and its pages
//   memory    the renderer's resident memory and the page's JS heap with the conversation on
//             screen, and again while it is laid out for paper
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { jsHeap, rendererMemory } from "./browser-memory.mjs";

const require = createRequire(new URL("../web/package.json", import.meta.url));
const { chromium } = require("@playwright/test");
const CHROMIUM_FLAGS = require("./e2e/chromium.json").flags;

const port = process.env.KELVA_BENCH_PORT;
const dataDir = process.env.KELVA_BENCH_DATA;
const expected = Number(process.env.KELVA_BENCH_MESSAGES ?? 5000);
const keepPdf = process.env.KELVA_BENCH_PDF;
const token = readFileSync(`${dataDir}/.api_token`, "utf8").trim();
const RUNS = 3;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => `${x.toFixed(0)} ms`;
const mb = (x) => `${x.toFixed(0)} MB`;
const progress = (what) => process.stderr.write(`  … ${what}\n`);

const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
  args: CHROMIUM_FLAGS,
});
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
context.setDefaultTimeout(600_000);
const page = await context.newPage();
page.on("pageerror", (e) => console.error("page error:", e.message));

progress("loading the app");
await page.goto(`http://127.0.0.1:${port}/?token=${token}`);
await page.locator(`[data-message-index="${expected - 1}"]`).waitFor();
await page.evaluate(() => new Promise((done) => setTimeout(done, 1000)));
const screenMemory = rendererMemory();
const screenHeap = await jsHeap(page);
await page.evaluate(() => {
  window.print = () => {
    window.__printAsked = performance.now();
  };
});

const folder = mkdtempSync(join(tmpdir(), "kelva-print-"));
const draw = [];
const layout = [];
const pdf = [];
let pages = 0;
let printMemory;
let printHeap;
let nodes = 0;
for (let run = 0; run < RUNS; run++) {
  progress(`printing, run ${run + 1} of ${RUNS}`);
  await page.emulateMedia({ media: "screen" });
  const drawn = await page.evaluate(async (count) => {
    window.__printAsked = 0;
    const button = document.querySelector('button[aria-label="Печать"]');
    const start = performance.now();
    button.click();
    while (!window.__printAsked) await new Promise((done) => setTimeout(done, 1));
    const printed = document.querySelectorAll("[data-print-view] [data-testid=message]").length;
    if (printed !== count) throw new Error(`${printed} of ${count} messages drawn for paper`);
    return window.__printAsked - start;
  }, expected);
  draw.push(drawn);
  // Print media and the layout it needs, forced at once; the engine would lay out the page
  // on the next frame anyway, so the figure is measured around both.
  const laidOut = Date.now();
  await page.emulateMedia({ media: "print" });
  await page.evaluate(() => document.body.offsetHeight);
  layout.push(Date.now() - laidOut);
  if (run === 0) {
    printMemory = rendererMemory();
    printHeap = await jsHeap(page);
    nodes = await page.evaluate(() => document.getElementsByTagName("*").length);
  }
  const started = Date.now();
  const bytes = await page.pdf({ format: "A4", printBackground: true });
  pdf.push(Date.now() - started);
  const file = join(folder, "conversation.pdf");
  writeFileSync(file, bytes);
  pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))?.[1]);
  if (keepPdf) writeFileSync(keepPdf, bytes);
  // The PDF ends the print: the page is back to its windowed list.
  await page.waitForFunction(() => !document.querySelector("[data-print-view]"));
}
rmSync(folder, { recursive: true, force: true });
await browser.close();

const total = draw.map((d, i) => d + layout[i]);
console.log(`print of ${expected} messages (medians of ${RUNS} runs)`);
console.log(`  draw for paper (click → print call)   ${ms(median(draw))}`);
console.log(`  print layout                          ${ms(median(layout))}`);
console.log(`  request → layout ready                ${ms(median(total))}`);
console.log(`  PDF                                   ${ms(median(pdf))}, ${pages} pages A4`);
console.log(
  `  memory on screen                      renderer ${mb(screenMemory.largest)}, JS heap ${mb(screenHeap.used)}`,
);
console.log(
  `  memory laid out for paper             renderer ${mb(printMemory.largest)}, JS heap ${mb(printHeap.used)}, ${nodes} elements`,
);
