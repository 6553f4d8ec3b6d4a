import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { type ApiClient, ApiError, type OnecProfile } from "../api";
import { OnecBasesCard } from "./OnecBasesCard";

const profile = (id: string, name: string, extra: Partial<OnecProfile> = {}): OnecProfile => ({
  id,
  name,
  base_url: `http://srv/${id}/hs/kelva`,
  login: "admin",
  password_set: true,
  verify_ssl: true,
  timeout: 60,
  legacy: false,
  ...extra,
});

function fakeClient() {
  const client = {
    getOnecProfiles: vi.fn(async () => ({
      profiles: [profile("a", "Основная"), profile("b", "")],
      active_profile_id: "a",
    })),
    createOnecProfile: vi.fn(async (_body: object) => ({})),
    updateOnecProfile: vi.fn(async (_id: string, _body: object) => ({})),
    deleteOnecProfile: vi.fn(async (_id: string) => ({})),
    activateOnecProfile: vi.fn(async (_id: string) => ({})),
    testOnecProfile: vi.fn(async (_id: string) => ({ ok: false, message: "Нет связи" })),
  };
  return client as typeof client & ApiClient;
}

const password = () => screen.getByLabelText(/^Пароль/) as HTMLInputElement;

test("the list marks the active base and names an unnamed one; a new form offers save and close only", async () => {
  render(<OnecBasesCard client={fakeClient()} />);
  const first = await screen.findByRole("button", { name: /Основная/ });
  expect(within(first).getByText("активна")).toBeTruthy();
  const unnamed = screen.getByRole("button", { name: /\(без имени\)/ });
  expect(within(unnamed).queryByText("активна")).toBeNull();

  await userEvent.click(screen.getByRole("button", { name: "Добавить базу" }));
  const buttons = screen
    .getAllByRole("button")
    .map((b) => b.textContent)
    .filter((t) =>
      ["Сохранить", "Активировать", "Проверить", "Удалить", "Закрыть"].includes(t ?? ""),
    );
  expect(buttons).toEqual(["Сохранить", "Закрыть"]);
  expect(password().placeholder).toBe("введите пароль");
  expect(screen.getByText("не задан")).toBeTruthy();
});

test("a stored profile opens with an empty password and saves without one, then closes", async () => {
  const client = fakeClient();
  const onChanged = vi.fn();
  render(<OnecBasesCard client={client} onChanged={onChanged} />);
  await userEvent.click(await screen.findByRole("button", { name: /Основная/ }));
  expect(password().value).toBe("");
  expect(password().type).toBe("password");
  expect(password().placeholder).toBe("•••• (не менять)");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
  expect(client.updateOnecProfile).toHaveBeenCalledWith("a", {
    name: "Основная",
    base_url: "http://srv/a/hs/kelva",
    login: "admin",
    verify_ssl: true,
    timeout: 60,
  });
  expect(client.getOnecProfiles).toHaveBeenCalledTimes(2);
  expect(screen.queryByLabelText(/^Пароль/)).toBeNull();
});

test("deleting the active base is refused with its own message and the form stays", async () => {
  const client = fakeClient();
  client.deleteOnecProfile.mockRejectedValue(new ApiError(409, '{"detail":"active"}'));
  const onChanged = vi.fn();
  render(<OnecBasesCard client={client} onChanged={onChanged} />);
  await userEvent.click(await screen.findByRole("button", { name: /Основная/ }));
  await userEvent.click(screen.getByRole("button", { name: "Удалить" }));
  expect((await screen.findByRole("alert")).textContent).toBe(
    "Активную базу удалить нельзя — сначала активируйте другую.",
  );
  expect(onChanged).not.toHaveBeenCalled();
  expect(screen.getByLabelText("Имя базы")).toBeTruthy();

  client.deleteOnecProfile.mockRejectedValue(new ApiError(500, "db"));
  await userEvent.click(screen.getByRole("button", { name: "Удалить" }));
  await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("ApiError: HTTP 500: db"));
});

test("activate reloads, tells the workspace and says so; a failed test shows the backend's message", async () => {
  const client = fakeClient();
  const onChanged = vi.fn();
  render(<OnecBasesCard client={client} onChanged={onChanged} />);
  await userEvent.click(await screen.findByRole("button", { name: /без имени/ }));
  client.getOnecProfiles.mockResolvedValue({
    profiles: [profile("a", "Основная"), profile("b", "")],
    active_profile_id: "b",
  });
  await userEvent.click(screen.getByRole("button", { name: "Активировать" }));
  expect((await screen.findByRole("status")).textContent).toBe("База активирована.");
  expect(client.activateOnecProfile).toHaveBeenCalledWith("b");
  expect(onChanged).toHaveBeenCalledTimes(1);
  expect(
    within(screen.getByRole("button", { name: /без имени/ })).getByText("активна"),
  ).toBeTruthy();

  await userEvent.click(screen.getByRole("button", { name: "Проверить" }));
  expect((await screen.findByRole("alert")).textContent).toBe("Нет связи");
  expect(client.testOnecProfile).toHaveBeenCalledWith("b");
});

test("a failed save keeps the form and its edits", async () => {
  const client = fakeClient();
  client.createOnecProfile.mockRejectedValue(new ApiError(422, "bad url"));
  render(<OnecBasesCard client={client} />);
  await userEvent.click(screen.getByRole("button", { name: "Добавить базу" }));
  await userEvent.type(screen.getByLabelText("Имя базы"), "Новая");
  await userEvent.type(password(), " pw ");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  expect((await screen.findByRole("alert")).textContent).toBe("ApiError: HTTP 422: bad url");
  expect(client.createOnecProfile).toHaveBeenCalledWith({
    name: "Новая",
    base_url: "",
    login: "",
    verify_ssl: true,
    timeout: 120,
    password: "pw",
  });
  expect((screen.getByLabelText("Имя базы") as HTMLInputElement).value).toBe("Новая");
  expect(password().value).toBe(" pw ");
});
