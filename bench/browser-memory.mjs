// Memory of the page under a benchmark: the renderer processes' resident memory and the page's
// JS heap. Shared by the browser benchmarks.
import { readdirSync, readFileSync } from "node:fs";

// Resident memory of the browser's renderer processes (children of this driver), in MB.
export function rendererMemory() {
  const parent = new Map();
  const renderers = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(pid, stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (cmd.includes("--type=renderer")) renderers.push(pid);
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid; p && p !== "0" && p !== "1"; p = parent.get(p)) {
      if (p === String(process.pid)) return true;
    }
    return false;
  };
  const rss = renderers.filter(ours).map((pid) => {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0) / 1024;
  });
  return { largest: Math.max(0, ...rss), all: rss.reduce((a, b) => a + b, 0), count: rss.length };
}

export async function jsHeap(target) {
  const session = await target.context().newCDPSession(target);
  await session.send("HeapProfiler.collectGarbage");
  await session.send("Performance.enable");
  const { metrics } = await session.send("Performance.getMetrics");
  await session.detach();
  const metric = (name) => (metrics.find((m) => m.name === name)?.value ?? 0) / 2 ** 20;
  return { used: metric("JSHeapUsedSize"), total: metric("JSHeapTotalSize") };
}
