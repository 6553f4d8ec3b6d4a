// The client's start-up milestones as user-timing marks (`kelva:<step>`), each set once per page
// load, so a benchmark can split a start in the real window from outside the page.

export function markStartup(step: string): void {
  const name = `kelva:${step}`;
  if (performance.getEntriesByName(name, "mark").length === 0) performance.mark(name);
}

/** Marks `step` once the frame that shows what was just committed has been produced. */
export function markStartupAfterPaint(step: string): void {
  requestAnimationFrame(() => setTimeout(() => markStartup(step), 0));
}
