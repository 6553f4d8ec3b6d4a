import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { ApiClient } from "../api";
import { fakeTransport, ok } from "../api/testing";
import { LoginScreen } from "./LoginScreen";

function setup(...answers: Parameters<typeof fakeTransport>) {
  const transport = fakeTransport(...answers);
  const onSuccess = vi.fn();
  const client = new ApiClient({ baseUrl: "/api", fetchImpl: transport.fetchImpl });
  render(
    <LoginScreen client={client} note="Сессия истекла — войдите заново." onSuccess={onSuccess} />,
  );
  return { sent: transport.sent, onSuccess };
}

test("shows the note, focuses the login, sends it trimmed and the password as typed", async () => {
  const answer = { token: "t", user: { name: "A", role: "user", can_post: false } };
  const { sent, onSuccess } = setup(ok(answer));
  expect(screen.getByRole("alert").textContent).toBe("Сессия истекла — войдите заново.");
  expect(document.activeElement).toBe(screen.getByLabelText("Логин"));
  await userEvent.keyboard("  anna  ");
  await userEvent.type(screen.getByLabelText("Пароль"), " pw {Enter}");
  expect(sent[0].body).toBe('{"username":"anna","password":" pw "}');
  expect(onSuccess).toHaveBeenCalledWith(answer);
});

test.each([
  ["a login of blanks", "   ", "pw"],
  ["an empty password", "anna", ""],
])("%s does nothing on submit", async (_name, login, password) => {
  const { sent } = setup(ok());
  if (login) await userEvent.type(screen.getByLabelText("Логин"), login);
  if (password) await userEvent.type(screen.getByLabelText("Пароль"), password);
  await userEvent.click(screen.getByRole("button", { name: "Войти" }));
  expect(sent).toHaveLength(0);
  expect(screen.getByRole("alert").textContent).toBe("Сессия истекла — войдите заново.");
});

test("any failure shows the same message and keeps the form filled in", async () => {
  const { onSuccess } = setup(new TypeError("Failed to fetch"));
  await userEvent.type(screen.getByLabelText("Логин"), "anna");
  await userEvent.type(screen.getByLabelText("Пароль"), "pw");
  await userEvent.click(screen.getByRole("button", { name: "Войти" }));
  expect((await screen.findByRole("alert")).textContent).toBe("Неверный логин или пароль");
  expect(onSuccess).not.toHaveBeenCalled();
  expect((screen.getByLabelText("Логин") as HTMLInputElement).value).toBe("anna");
  expect((screen.getByLabelText("Пароль") as HTMLInputElement).value).toBe("pw");
  expect(screen.getByRole("button", { name: "Войти" })).toHaveProperty("disabled", false);
});

test("one sign-in at a time: the button reads «Вход…» and is disabled meanwhile", async () => {
  let release: (r: Response) => void = () => {};
  const fetchImpl = vi.fn(() => new Promise<Response>((resolve) => (release = resolve)));
  const client = new ApiClient({ baseUrl: "/api", fetchImpl });
  render(<LoginScreen client={client} onSuccess={vi.fn()} />);
  await userEvent.type(screen.getByLabelText("Логин"), "anna");
  await userEvent.type(screen.getByLabelText("Пароль"), "pw{Enter}{Enter}");
  const button = screen.getByRole("button", { name: "Вход…" });
  expect(button).toHaveProperty("disabled", true);
  expect(fetchImpl).toHaveBeenCalledTimes(1);
  release(new Response("{}", { status: 500 }));
  await screen.findByRole("button", { name: "Войти" });
});
