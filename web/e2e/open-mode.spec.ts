import {
  api,
  backendForFile,
  chatList,
  expect,
  openWithToken,
  rail,
  railItems,
  storage,
  test,
} from "./fixtures";

const backend = backendForFile();

test("the built page has its title and language", async ({ page }) => {
  await page.goto(`${backend().url}/`);
  await expect(page).toHaveTitle("Kelva — 1С-ассистент");
  await expect(page.locator("html")).toHaveAttribute("lang", "ru");
});

test("a plain browser with the page token opens the workspace and forgets the address token", async ({
  page,
}) => {
  await openWithToken(page, backend());
  expect(new URL(page.url()).searchParams.has("token")).toBe(false);
  expect((await storage(page)).kelva_token).toBe(backend().token());
  await expect(page.getByLabel("Логин")).toHaveCount(0);
  await expect(rail(page).getByRole("button", { name: "Выйти" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Банк" })).toBeVisible();

  // A later load without the parameter uses the stored token.
  await page.goto(`${backend().url}/`);
  await expect(page.getByRole("button", { name: "Банк" })).toBeVisible();
});

test("the rest of the address stays when the token is taken out", async ({ page }) => {
  await page.goto(`${backend().url}/?a=1&token=${backend().token()}&b=2#x`);
  await expect(rail(page)).toBeVisible();
  expect(page.url()).toBe(`${backend().url}/?a=1&b=2#x`);
});

test("the chat list is the head assistant and the enabled agents, in the backend's order", async ({
  page,
}) => {
  const agents = await api<{ id: string; enabled: boolean }[]>(backend(), "GET", "/agents");
  expect(agents.find((a) => a.id === "payroll")?.enabled).toBe(false);
  await openWithToken(page, backend());
  await expect(chatList(page).getByRole("button")).toHaveText([
    /Kelva AI/,
    /Банк/,
    /Продажи/,
    /Контрагенты/,
    /Отчёты/,
  ]);
});

test("the local role toggle offers the users section and is remembered", async ({ page }) => {
  await openWithToken(page, backend());
  expect(await railItems(page)).toEqual(["Чаты", "Журнал", "Настройки"]);
  await rail(page).getByRole("button", { name: "Роль: Пользователь" }).click();
  expect(await railItems(page)).toEqual(["Чаты", "Журнал", "Настройки", "Пользователи"]);
  expect((await storage(page)).kelva_admin).toBe("1");

  await page.reload();
  await expect(rail(page).getByRole("button", { name: "Роль: Админ" })).toBeVisible();
  expect(await railItems(page)).toEqual(["Чаты", "Журнал", "Настройки", "Пользователи"]);
});

test("a failing health answer at start-up leaves only the network error", async ({ page }) => {
  await page.route("**/api/health", (route) => route.abort("connectionrefused"));
  await page.goto(`${backend().url}/`);
  await expect(page.getByText(/^Ошибка сети: /)).toBeVisible();
  await expect(rail(page)).toHaveCount(0);
});

test('"Повторить" on the start-up error runs the start-up again', async ({ page }) => {
  await page.route("**/api/health", (route) => route.abort("connectionrefused"));
  await page.goto(`${backend().url}/?token=${encodeURIComponent(backend().token())}`);
  await expect(page.getByText(/^Ошибка сети: /)).toBeVisible();

  await page.unroute("**/api/health");
  await page.getByRole("button", { name: "Повторить" }).click();
  await expect(rail(page)).toBeVisible();
  await expect(page.getByText(/^Ошибка сети: /)).toHaveCount(0);
  await expect(chatList(page).getByRole("button", { name: /Kelva AI/ })).toBeVisible();
});
