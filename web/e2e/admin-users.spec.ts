// The users screen against the development backend, and who reaches the administration.
import { expect, type Page } from "@playwright/test";
import { api, type Backend, rail, railItems, signIn, test } from "./fixtures";

interface User {
  id: string;
  name: string;
  chat_ids: string[];
}

async function loginToken(backend: Backend, who: "admin" | "user"): Promise<string> {
  const { username, password } = backend.account(who);
  const answer = await api<{ token: string }>(backend, "POST", "/auth/login", {
    username,
    password,
  });
  return answer.token;
}

const usersCard = (page: Page) =>
  page.getByRole("heading", { name: "Пользователи", level: 2 }).locator("..");

test("a user is created with two chats, edited and deleted", async ({ page, startBackend }) => {
  const backend = await startBackend({ signIn: true });
  const token = await loginToken(backend, "admin");
  await signIn(page, backend, "admin");
  await rail(page).getByRole("button", { name: "Пользователи" }).click();
  await expect(usersCard(page).getByRole("button", { name: /Администратор/ })).toBeVisible();

  await page.getByRole("button", { name: "Добавить пользователя" }).click();
  await expect(page.getByRole("heading", { name: "Новый пользователь" })).toBeVisible();
  const save = page.getByRole("button", { name: "Сохранить" });
  await expect(save).toBeDisabled();
  // The roster: the head assistant and the enabled agents only.
  await expect(page.getByRole("checkbox")).toHaveCount(5);
  await expect(page.getByRole("checkbox", { name: "Зарплата" })).toHaveCount(0);
  await page.getByLabel("Имя", { exact: true }).fill("Ольга");
  await page.getByRole("checkbox", { name: "Банк" }).check();
  await page.getByText("Продажи", { exact: true }).click();
  await save.click();
  await expect(page.getByRole("heading", { name: "Новый пользователь" })).toHaveCount(0);

  const row = usersCard(page).getByRole("button", { name: /Ольга/ });
  await expect(row).toHaveText("Ольга2 чатов");
  const created = (await api<User[]>(backend, "GET", "/users", undefined, token)).find(
    (u) => u.name === "Ольга",
  );
  expect(created?.chat_ids).toEqual(["bank", "sales"]);

  await row.click();
  await expect(page.getByRole("heading", { name: "Редактирование" })).toBeVisible();
  await expect(page.getByRole("checkbox", { name: "Банк" })).toBeChecked();
  await page.getByRole("checkbox", { name: "Банк" }).uncheck();
  await page.getByRole("checkbox", { name: "Kelva AI" }).check();
  await page.getByLabel("Имя", { exact: true }).fill("Ольга П.");
  await save.click();
  await expect(usersCard(page).getByRole("button", { name: /Ольга П\./ })).toHaveText(
    "Ольга П.2 чатов",
  );
  const edited = (await api<User[]>(backend, "GET", "/users", undefined, token)).find(
    (u) => u.id === created?.id,
  );
  expect(edited).toMatchObject({ name: "Ольга П.", chat_ids: ["sales", "__head__"] });

  await usersCard(page)
    .getByRole("button", { name: /Ольга П\./ })
    .click();
  await page.getByRole("button", { name: "Удалить" }).click();
  const dialog = page.getByRole("dialog", { name: "Удалить пользователя «Ольга П.»?" });
  await dialog.getByRole("button", { name: "Удалить" }).click();
  await expect(usersCard(page).getByRole("button", { name: /Ольга/ })).toHaveCount(0);
  await expect(page.getByRole("heading", { name: "Редактирование" })).toHaveCount(0);
  const left = await api<User[]>(backend, "GET", "/users", undefined, token);
  expect(left.map((u) => u.id)).not.toContain(created?.id);
});

test("a signed-in user who is not an administrator reaches no administration screen", async ({
  page,
  startBackend,
}) => {
  const backend = await startBackend({ signIn: true });
  await signIn(page, backend, "user");
  expect(await railItems(page)).toEqual(["Чаты"]);
  await expect(page.getByRole("heading", { name: "Настройки" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Настройки чата" })).toHaveCount(0);
  // The backend refuses that user the administration calls all the same.
  const token = await loginToken(backend, "user");
  await expect(api(backend, "GET", "/settings", undefined, token)).rejects.toThrow(/403/);
});
