// Property tests of the readers of outside input. In the unit suite each property runs a modest
// number of cases from a fixed seed, so a failure repeats; under the fuzz configuration
// (vitest.fuzz.config.ts) each target runs for FUZZ_SECONDS, shared among its properties, or
// FUZZ_RUNS cases of each property, from the seed that run chose, and its figures go to the
// run's report.
import { appendFileSync } from "node:fs";
import fc from "fast-check";
import { describe, inject, test } from "vitest";

/** The unit suite's seed and cases per property: a few seconds for every target together. */
const UNIT_SEED = 20270102;
const UNIT_RUNS = 500;

declare module "vitest" {
  export interface ProvidedContext {
    /** Set by the fuzz run's global setup; absent in the unit suite. */
    fuzz?: { seed: number; seconds: number; runs: number; report: string };
  }
}

/**
 * One fuzz target: its properties, one test each. A fuzz run shares the target's time among
 * them and records for each the cases run and whether it failed.
 */
export function propertyTarget(
  target: string,
  properties: Record<string, fc.IProperty<unknown[]>>,
) {
  const fuzz = inject("fuzz");
  const names = Object.keys(properties);
  describe(target, () => {
    test.each(names)("%s", (name) => {
      const property = properties[name];
      if (!fuzz) {
        fc.assert(property, { seed: UNIT_SEED, numRuns: UNIT_RUNS });
        return;
      }
      const started = Date.now();
      const budget = (fuzz.seconds * 1000) / names.length;
      const details = fc.check(property, {
        seed: fuzz.seed,
        numRuns: fuzz.runs > 0 ? fuzz.runs : Number.MAX_SAFE_INTEGER,
        plugins: fuzz.seconds > 0 ? [fc.interruptAfterTimeLimit(budget)] : [],
      });
      const line = [target, name, details.numRuns, details.failed ? 1 : 0, Date.now() - started];
      appendFileSync(fuzz.report, `${line.join("\t")}\n`);
      // The seed and path come first: enough to run the case again. A long value is cut.
      const report = fc.defaultReportMessage(details) ?? "";
      if (details.failed)
        throw new Error(report.length > 4000 ? `${report.slice(0, 4000)}…` : report);
    });
  });
}
