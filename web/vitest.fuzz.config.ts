// The property tests run long with a random seed: `npm run fuzz` (FUZZ_SECONDS per target, or
// FUZZ_RUNS cases; FUZZ_SEED repeats a run). src/testing/fuzzSetup.ts prints the figures.
import { defineConfig } from "vitest/config";
import unit from "./vitest.config";

const seconds = Number(process.env.FUZZ_SECONDS) || 60;

export default defineConfig({
  ...unit,
  test: {
    ...unit.test,
    include: ["src/**/*.property.test.ts"],
    globalSetup: ["src/testing/fuzzSetup.ts"],
    setupFiles: [...(unit.test?.setupFiles ?? []), "src/testing/fuzzSize.ts"],
    // A run of FUZZ_RUNS cases is bounded by its number of cases, not by a clock.
    testTimeout: process.env.FUZZ_RUNS ? 24 * 3600_000 : seconds * 2000 + 60_000,
    // The machine is shared: a few targets at a time.
    maxWorkers: 4,
  },
});
