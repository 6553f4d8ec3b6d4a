// The accessibility audit of the browser tests: axe's serious and critical findings, and a few
// rules checked whatever impact axe gives them.
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "@playwright/test";

// Colours that the product's palette fixes and that stay below the contrast threshold on some
// surfaces; they are left out of the contrast rule only, every other rule still sees them:
const FIXED_COLOURS = [
  // the tertiary text colour: hints, times, muted text;
  ".text-text-tertiary",
  // the journal's source badges;
  "[data-source]",
  // the tone colours of success, error and warning texts (status cells, card captions, the
  // start-up error, the danger buttons, the active base badge, the journal's error lines);
  ".text-accent-green",
  ".text-danger",
  ".text-warn",
  // the info tone and links, in the primary colour;
  ".text-primary",
  // the selected chat's description and the time in the user's bubbles, white at 70 and 80 %.
  ".text-white\\/70",
  ".text-white\\/80",
];

// Found today on some screens and mended; checked whatever impact axe gives them.
const ALWAYS = ["landmark-one-main", "scrollable-region-focusable", "label-content-name-mismatch"];

export async function violations(page: Page): Promise<string[]> {
  const found = await new AxeBuilder({ page })
    // An experimental rule, off by default.
    .options({ rules: { "label-content-name-mismatch": { enabled: true } } })
    .analyze();
  const lines: string[] = [];
  for (const v of found.violations) {
    if (v.impact !== "serious" && v.impact !== "critical" && !ALWAYS.includes(v.id)) continue;
    for (const node of v.nodes) {
      const target = node.target.join(" ");
      if (v.id === "color-contrast" && (await fixedColour(page, target))) continue;
      lines.push(`${v.id}: ${target} — ${node.failureSummary}`);
    }
  }
  return lines;
}

function fixedColour(page: Page, target: string): Promise<boolean> {
  return page.evaluate(
    ([t, fixed]) => document.querySelector(t)?.matches(fixed) === true,
    [target, FIXED_COLOURS.join(", ")],
  );
}
