import { expect, test } from "@playwright/test";

test("the built page loads from the development backend and its script runs", async ({ page }) => {
  await page.goto("/");
  await expect(page).toHaveTitle("Kelva — 1С-ассистент");
  await expect(page.locator("#root")).not.toBeEmpty();
});
