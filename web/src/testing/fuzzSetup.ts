// The fuzz run's global setup: chooses the seed (FUZZ_SEED, or a fresh one, printed so that a
// finding can be run again), hands the limits to the targets and, at the end, prints one line
// per target: "client/NAME: N runs, N findings".
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";

const count = (name: string) => {
  const value = Number(process.env[name] ?? "");
  return Number.isFinite(value) && value > 0 ? value : 0;
};

export default function setup(project: TestProject) {
  const seed = count("FUZZ_SEED") || Math.floor(Math.random() * 2 ** 31);
  const runs = count("FUZZ_RUNS");
  // Without a number of cases the run is timed, a minute per target unless told.
  const seconds = count("FUZZ_SECONDS") || (runs ? 0 : 60);
  const dir = mkdtempSync(join(tmpdir(), "kelva-fuzz-"));
  const report = join(dir, "report.tsv");
  const limits = [seconds && `${seconds} s per target`, runs && `${runs} cases per property`];
  console.log(`client fuzz: seed ${seed}, ${limits.filter(Boolean).join(", at most ")}`);
  project.provide("fuzz", { seed, seconds, runs, report });

  return () => {
    const totals = new Map<string, { runs: number; findings: number; ms: number }>();
    let text = "";
    try {
      text = readFileSync(report, "utf-8");
    } catch {
      // no target ran
    }
    for (const line of text.split("\n").filter(Boolean)) {
      const [target, , runs, findings, ms] = line.split("\t");
      const total = totals.get(target) ?? { runs: 0, findings: 0, ms: 0 };
      total.runs += Number(runs);
      total.findings += Number(findings);
      total.ms += Number(ms);
      totals.set(target, total);
    }
    for (const [target, { runs, findings, ms }] of [...totals].sort()) {
      console.log(
        `client/${target}: ${runs} runs, ${findings} findings (${(ms / 1000).toFixed(1)} s)`,
      );
    }
    rmSync(dir, { recursive: true, force: true });
  };
}
