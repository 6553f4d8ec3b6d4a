import {
  api,
  backendForFile,
  computed,
  expect,
  loadWithStorage,
  rail,
  railItems,
  signIn,
  storage,
  test,
} from "./fixtures";

const backend = backendForFile({ signIn: true });

test("a wrong password gets the message and keeps the form filled in", async ({ page }) => {
  await page.goto(`${backend().url}/`);
  await page.getByLabel("Логин").fill("admin");
  await page.getByLabel("Пароль").fill("wrong");
  await page.getByRole("button", { name: "Войти" }).click();
  await expect(page.getByRole("alert")).toHaveText("Неверный логин или пароль");
  await expect(page.getByLabel("Логин")).toHaveValue("admin");
  await expect(page.getByLabel("Пароль")).toHaveValue("wrong");
  expect((await storage(page)).kelva_session).toBeUndefined();
});

test("signing in stores the sign-in and opens the workspace", async ({ page }) => {
  await page.goto(`${backend().url}/`);
  await expect(page.getByLabel("Логин")).toBeFocused();
  await signIn(page, backend(), "admin");
  const stored = await storage(page);
  expect(stored.kelva_session).toBeTruthy();
  expect(JSON.parse(stored.kelva_session_user)).toMatchObject({
    name: "Администратор",
    role: "admin",
  });
  await expect(page.getByRole("button", { name: "Банк" })).toBeVisible();
});

test("a stored sign-in opens the workspace without the form and is refreshed", async ({ page }) => {
  const { token } = await api<{ token: string }>(backend(), "POST", "/auth/login", {
    username: "user",
    password: backend().account("user").password,
  });
  await loadWithStorage(page, backend(), {
    kelva_session: token,
    kelva_session_user: '{"name":"Старое имя","role":"user","can_post":true}',
  });
  await expect(rail(page)).toBeVisible();
  await expect(page.getByLabel("Логин")).toHaveCount(0);
  const user = JSON.parse((await storage(page)).kelva_session_user);
  expect(user).toMatchObject({ name: "Бухгалтер", role: "user", can_post: false });
  await expect(rail(page).getByRole("button", { name: "Выйти" })).toHaveAttribute(
    "title",
    "Выйти (Бухгалтер)",
  );
});

test("a stored sign-in that the backend rejects ends in the expiry note", async ({ page }) => {
  await loadWithStorage(page, backend(), {
    kelva_session: "no-such-token",
    kelva_session_user: '{"name":"A","role":"admin","can_post":true}',
  });
  await expect(page.getByRole("alert")).toHaveText("Сессия истекла — войдите заново.");
  const stored = await storage(page);
  expect(stored.kelva_session).toBeUndefined();
  expect(stored.kelva_session_user).toBeUndefined();
});

test("signing out clears the stored sign-in, ends the token and leaves the other keys", async ({
  page,
}) => {
  await signIn(page, backend(), "admin");
  await page.evaluate(() => {
    localStorage.setItem("kelva_admin", "1");
    localStorage.setItem("kelva_token", "page-token");
  });
  const token = (await storage(page)).kelva_session;
  await rail(page).getByRole("button", { name: "Выйти" }).click();

  await expect(page.getByLabel("Логин")).toBeVisible();
  await expect(page.getByRole("alert")).toHaveCount(0);
  const stored = await storage(page);
  expect(stored).toEqual({ kelva_admin: "1", kelva_token: "page-token", kelva_theme: "light" });
  await expect(api(backend(), "GET", "/auth/me", undefined, token)).rejects.toThrow(/401/);
});

test.describe("the rail by role", () => {
  test("an administrator sees every section and no role toggle", async ({ page }) => {
    await signIn(page, backend(), "admin");
    expect(await railItems(page)).toEqual(["Чаты", "Журнал", "Настройки", "Пользователи"]);
    await expect(rail(page).getByRole("button", { name: /^Роль:/ })).toHaveCount(0);
    await expect(rail(page).getByRole("button", { name: "Выйти" })).toHaveAttribute(
      "title",
      "Выйти (Администратор)",
    );
  });

  test("any other role sees only the chats", async ({ page }) => {
    await signIn(page, backend(), "user");
    expect(await railItems(page)).toEqual(["Чаты"]);
    await expect(rail(page).getByRole("button", { name: /^Роль:/ })).toHaveCount(0);
    await expect(rail(page).getByRole("button", { name: "Выйти" })).toBeVisible();
  });
});

test("the stored theme applies only once the workspace opens, and the toggle is remembered", async ({
  page,
}) => {
  const background = () => computed(page, "body", "background-color");
  await loadWithStorage(page, backend(), { kelva_theme: "dark" });
  await expect(page.getByLabel("Логин")).toBeVisible();
  expect(await page.locator("html").getAttribute("data-theme")).toBeNull();
  expect(await background()).toBe("rgb(236, 238, 243)");

  await signIn(page, backend(), "admin");
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  expect(await background()).toBe("rgb(13, 15, 21)");
  const toggle = rail(page).getByRole("button", { name: "Сменить тему" });
  await expect(toggle.locator("svg")).toHaveClass(/lucide-sun/);

  await toggle.click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  await expect(toggle.locator("svg")).toHaveClass(/lucide-moon/);
  expect((await storage(page)).kelva_theme).toBe("light");

  // Back on the sign-in form the last theme stays on the page.
  await toggle.click();
  await rail(page).getByRole("button", { name: "Выйти" }).click();
  await expect(page.getByLabel("Логин")).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
});
