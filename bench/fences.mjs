// Splitting reply texts into paragraphs and fenced code: script time for long replies with the
// shapes that cost most (an unclosed fence before a long tail, many blocks, blank-line runs).
// Run: node bench/fences.mjs (after tools/bootstrap). Figures are medians in milliseconds.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(new URL("../web/package.json", import.meta.url));
const ts = require("typescript");
const source = readFileSync(new URL("../web/src/chat/reply/codeFences.ts", import.meta.url), "utf8");
const js = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;
const { splitCodeFences } = await import(`data:text/javascript,${encodeURIComponent(js)}`);

const MB = 1 << 20;
const line = "Проводка Дт 60 Кт 51 на сумму 1 250,00 сом ";
const prose = (n) => line.repeat(Math.ceil(n / line.length)).slice(0, n);
const cases = [
  ["unclosed fence, 160 KB tail", `\`\`\`${prose(160 * 1024)}`],
  ["unclosed fence, 1 MB tail", `\`\`\`${prose(MB)}`],
  ["unclosed fence and a line break, 1 MB", `\`\`\`js\n${prose(MB)}`],
  ["1 MB of line breaks, then text, in a fenced reply", `\`\`\`\nq\n\`\`\`${"\n".repeat(MB)}x`],
  [
    "1 MB in 2,000 closed blocks",
    `${"a\n```\nb\n```\n".repeat(1)}${`${prose(500)}\n\`\`\`\n${prose(20)}\n\`\`\`\n`.repeat(2000)}`,
  ],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
for (const [name, text] of cases) {
  const times = [];
  for (let run = 0; run < 5; run++) {
    const start = performance.now();
    splitCodeFences(text);
    times.push(performance.now() - start);
    // A quadratic split would take minutes; one slow run is figure enough.
    if (times[0] > 5000) break;
  }
  console.log(`${name.padEnd(52)} ${median(times).toFixed(1).padStart(9)} ms`);
}
