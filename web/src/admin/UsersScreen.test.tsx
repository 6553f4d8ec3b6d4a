import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { type ApiClient, ApiError, type UserRecord } from "../api";
import { type ChatEntry, HEAD_CHAT } from "../chat/roster";
import { UsersScreen } from "./UsersScreen";

const CHATS: ChatEntry[] = [
  HEAD_CHAT,
  { id: "bank", name: "Банк", description: "", agentId: "bank" },
  { id: "salary", name: "Зарплата", description: "", agentId: "salary" },
];

function fakeClient(users: UserRecord[]) {
  const client = {
    getUsers: vi.fn(async () => users),
    createUser: vi.fn(async (_body: object) => ({})),
    updateUser: vi.fn(async (_id: string, _body: object) => ({})),
    deleteUser: vi.fn(async (_id: string) => ({})),
  };
  return client as typeof client & ApiClient;
}

const save = () => screen.getByRole("button", { name: "Сохранить" }) as HTMLButtonElement;

test("an empty list offers only the add button, and save waits for a name that is not blank", async () => {
  const client = fakeClient([]);
  render(<UsersScreen client={client} chats={[HEAD_CHAT]} onBack={() => {}} />);
  await waitFor(() => expect(client.getUsers).toHaveBeenCalled());
  await userEvent.click(screen.getByRole("button", { name: "Добавить пользователя" }));
  expect(screen.getByRole("heading", { name: "Новый пользователь" })).toBeTruthy();
  expect(screen.getAllByRole("checkbox")).toHaveLength(1);
  expect(screen.queryByRole("button", { name: "Удалить" })).toBeNull();
  expect(save().disabled).toBe(true);
  await userEvent.type(screen.getByLabelText("Имя"), "   ");
  expect(save().disabled).toBe(true);
  await userEvent.type(screen.getByLabelText("Имя"), "Ира ");
  await userEvent.click(screen.getByText("Kelva AI"));
  await userEvent.click(save());
  expect(client.createUser).toHaveBeenCalledWith({ name: "   Ира ", chat_ids: ["__head__"] });
  await waitFor(() => expect(screen.queryByLabelText("Имя")).toBeNull());
  expect(client.getUsers).toHaveBeenCalledTimes(2);
});

test("counts include ids the roster does not offer, and those go back unchanged", async () => {
  const client = fakeClient([
    { id: "u1", name: "Анна", chat_ids: ["gone", "bank"] },
    { id: "u2", name: "Борис", chat_ids: [] },
  ]);
  render(<UsersScreen client={client} chats={CHATS} onBack={() => {}} />);
  expect((await screen.findByRole("button", { name: /Анна/ })).textContent).toBe("Анна2 чатов");
  expect(screen.getByRole("button", { name: /Борис/ }).textContent).toBe("Борис0 чатов");

  await userEvent.click(screen.getByRole("button", { name: /Анна/ }));
  expect(screen.getByRole("heading", { name: "Редактирование" })).toBeTruthy();
  const ticked = screen.getAllByRole("checkbox").map((b) => (b as HTMLInputElement).checked);
  expect(ticked).toEqual([false, true, false]);
  await userEvent.click(screen.getByRole("checkbox", { name: "Зарплата" }));
  await userEvent.click(screen.getByRole("checkbox", { name: "Банк" }));
  await userEvent.click(screen.getByRole("checkbox", { name: "Банк" }));
  await userEvent.click(save());
  expect(client.updateUser).toHaveBeenCalledWith("u1", {
    name: "Анна",
    chat_ids: ["gone", "salary", "bank"],
  });
});

test("a failed save keeps the form with the error", async () => {
  const client = fakeClient([{ id: "u1", name: "Анна", chat_ids: [] }]);
  client.updateUser.mockRejectedValue(new ApiError(400, "name taken"));
  render(<UsersScreen client={client} chats={CHATS} onBack={() => {}} />);
  await userEvent.click(await screen.findByRole("button", { name: /Анна/ }));
  await userEvent.click(save());
  expect((await screen.findByRole("alert")).textContent).toBe("ApiError: HTTP 400: name taken");
  expect(screen.getByLabelText("Имя")).toBeTruthy();
});

test("deletion asks with the name as edited, then deletes, reloads and closes even on failure", async () => {
  const client = fakeClient([{ id: "u/1", name: "Анна", chat_ids: [] }]);
  client.deleteUser.mockRejectedValue(new ApiError(500, "x"));
  render(<UsersScreen client={client} chats={CHATS} onBack={() => {}} />);
  await userEvent.click(await screen.findByRole("button", { name: /Анна/ }));
  await userEvent.type(screen.getByLabelText("Имя"), " К.");
  await userEvent.click(screen.getByRole("button", { name: "Удалить" }));
  const dialog = screen.getByRole("dialog", { name: "Удалить пользователя «Анна К.»?" });
  expect(dialog.textContent).toBe("Удалить пользователя «Анна К.»?ОтменаУдалить");
  await userEvent.click(screen.getByRole("button", { name: "Отмена" }));
  expect(client.deleteUser).not.toHaveBeenCalled();

  await userEvent.click(screen.getByRole("button", { name: "Удалить" }));
  const confirm = screen.getAllByRole("button", { name: "Удалить" }).at(-1) as HTMLElement;
  await userEvent.click(confirm);
  expect(client.deleteUser).toHaveBeenCalledWith("u/1");
  await waitFor(() => expect(screen.queryByLabelText("Имя")).toBeNull());
  expect(client.getUsers).toHaveBeenCalledTimes(2);
  expect(screen.queryByRole("dialog")).toBeNull();
});
