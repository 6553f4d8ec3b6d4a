import type { Route } from "@playwright/test";
import { computed, expect, openWithToken, rail, test } from "./fixtures";

test("the health dot goes grey, red, then green when the backend comes back late", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend();
  // The start-up probe passes; the workspace's first probe is held until the backend is down.
  let probes = 0;
  let release: (route: Route) => void = () => {};
  const held = new Promise<Route>((resolve) => (release = resolve));
  await page.route("**/api/health", (route) => {
    probes += 1;
    if (probes === 2) release(route);
    else route.continue();
  });
  await openWithToken(page, backend);
  const dot = rail(page).getByRole("img");
  const colour = () => computed(page, "nav [role=img]", "background-color");

  await expect(dot).toHaveAccessibleName("Проверка…");
  await expect.poll(colour).toBe("rgb(139, 145, 161)");

  const route = await held;
  await backend.down();
  await route.continue();
  await expect(dot).toHaveAccessibleName("Backend недоступен");
  await expect(dot).toHaveAttribute("title", "Backend недоступен");
  await expect.poll(colour).toBe("rgb(220, 74, 74)");

  await backend.up();
  await expect(dot).toHaveAccessibleName("Backend на связи", { timeout: 10_000 });
  await expect.poll(colour).toBe("rgb(18, 144, 90)");
});
