import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { type ApiClient, ApiError } from "../api";
import { SettingsScreen } from "./SettingsScreen";

const STORED = {
  default_provider: "openai",
  head_agent_provider: "anthropic",
  head_agent_model: "claude-head",
  openai_model: "gpt-4o",
  openai_api_key_set: true,
  openai_api_key_hint: "",
  gemini_model: "gemini-pro",
  auto_post: false,
  confirm_threshold: 5000,
};

function fakeClient(settings: Record<string, unknown> = STORED) {
  const client = {
    getSettings: vi.fn(async () => ({ ...settings })),
    updateSettings: vi.fn(async (_body: object) => ({})),
    testLlm: vi.fn(async () => ({ ok: false, message: "Ключ отклонён" })),
    resetHeadPrompt: vi.fn(async () => ({})),
    getOnecProfiles: vi.fn(async () => ({ profiles: [], active_profile_id: "" })),
  };
  return client as typeof client & ApiClient;
}

function renderScreen(client: ApiClient) {
  render(<SettingsScreen client={client} onBack={() => {}} onProfilesChanged={() => {}} />);
  return screen.findByRole("heading", { name: "Настройки" });
}

const keyInput = () => screen.getByLabelText(/^API-ключ/) as HTMLInputElement;
const modelInput = () => screen.getByLabelText("Модель") as HTMLInputElement;

test("a failed load leaves the screen at its loading line", async () => {
  const client = fakeClient();
  client.getSettings.mockRejectedValue(new TypeError("Failed to fetch"));
  render(<SettingsScreen client={client} onBack={() => {}} onProfilesChanged={() => {}} />);
  await waitFor(() => expect(client.getSettings).toHaveBeenCalled());
  expect(screen.getByText("Загрузка…")).toBeTruthy();
  expect(screen.queryByRole("heading")).toBeNull();
});

test("the stored choices show, and a set key with an empty hint reads from the dash", async () => {
  await renderScreen(fakeClient());
  expect((screen.getByLabelText("Провайдер суб-агентов") as HTMLSelectElement).value).toBe(
    "openai",
  );
  expect(
    (screen.getByLabelText("Провайдер головного агента (Kelva AI)") as HTMLSelectElement).value,
  ).toBe("anthropic");
  expect(modelInput().value).toBe("gpt-4o");
  expect(keyInput().type).toBe("password");
  expect(keyInput().value).toBe("");
  expect(keyInput().placeholder).toBe("•••• (не менять)");
  expect(screen.getByText(" — оставьте пустым, чтобы не менять", { normalizer: (s) => s })).toBe(
    keyInput().nextElementSibling,
  );
});

test("choosing another provider switches the inputs to it and drops a typed key", async () => {
  await renderScreen(fakeClient());
  await userEvent.type(keyInput(), "sk-typed");
  await userEvent.selectOptions(screen.getByLabelText("Провайдер суб-агентов"), "Gemini");
  expect(keyInput().value).toBe("");
  expect(keyInput().placeholder).toBe("введите ключ");
  expect(screen.getByText("ключ не задан")).toBeTruthy();
  expect(modelInput().value).toBe("gemini-pro");
});

test("a posting switch sends its one member, moves at once and empties the typed key", async () => {
  const client = fakeClient();
  client.updateSettings.mockRejectedValue(new ApiError(500, "boom"));
  await renderScreen(client);
  await userEvent.type(keyInput(), "sk-typed");
  await userEvent.click(screen.getByRole("switch", { name: "Автопроведение документов" }));
  expect(client.updateSettings).toHaveBeenCalledWith({ auto_post: true });
  // The failure is not reported and not undone.
  expect(
    screen.getByRole("switch", { name: "Автопроведение документов" }).getAttribute("aria-checked"),
  ).toBe("true");
  expect(keyInput().value).toBe("");
  expect(screen.queryByRole("alert")).toBeNull();
});

test("emptying the threshold stores 0 and the field shows 0", async () => {
  const client = fakeClient();
  await renderScreen(client);
  const threshold = screen.getByLabelText("Порог крупной суммы, сом") as HTMLInputElement;
  expect(threshold.value).toBe("5000");
  fireEvent.change(threshold, { target: { value: "" } });
  expect(client.updateSettings).toHaveBeenLastCalledWith({ confirm_threshold: 0 });
  expect(threshold.value).toBe("0");
  fireEvent.change(threshold, { target: { value: "7500" } });
  expect(client.updateSettings).toHaveBeenLastCalledWith({ confirm_threshold: 7500 });
});

test("save sends the providers, reloads and empties the key", async () => {
  const client = fakeClient();
  await renderScreen(client);
  await userEvent.type(keyInput(), "  sk-new  ");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  await waitFor(() => expect(client.getSettings).toHaveBeenCalledTimes(2));
  expect(client.updateSettings).toHaveBeenCalledWith({
    default_provider: "openai",
    head_agent_provider: "anthropic",
    head_agent_model: "claude-head",
    openai_model: "gpt-4o",
    openai_api_key: "sk-new",
  });
  expect(keyInput().value).toBe("");
});

test("a failed save keeps every input as typed and tells why", async () => {
  const client = fakeClient();
  client.updateSettings.mockRejectedValue(new ApiError(400, "bad model"));
  await renderScreen(client);
  await userEvent.type(keyInput(), "sk-kept");
  await userEvent.clear(modelInput());
  await userEvent.type(modelInput(), "gpt-x");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  expect((await screen.findByRole("alert")).textContent).toBe("ApiError: HTTP 400: bad model");
  expect(client.getSettings).toHaveBeenCalledTimes(1);
  expect(keyInput().value).toBe("sk-kept");
  expect(modelInput().value).toBe("gpt-x");
});

test("the AI test shows the backend's verdict and removes it when the next test starts", async () => {
  const client = fakeClient();
  await renderScreen(client);
  await userEvent.click(screen.getByRole("button", { name: "Проверить ИИ" }));
  expect((await screen.findByRole("alert")).textContent).toBe("Ключ отклонён");

  let answer: (value: { ok: boolean; message: string }) => void = () => {};
  client.testLlm.mockReturnValue(new Promise((resolve) => (answer = resolve)));
  await userEvent.click(screen.getByRole("button", { name: "Проверить ИИ" }));
  expect(screen.queryByRole("alert")).toBeNull();
  answer({ ok: true, message: "ИИ отвечает" });
  expect((await screen.findByRole("status")).textContent).toBe("ИИ отвечает");
});

test("a prompt reset asks first, then reloads the stored head choice over typed edits", async () => {
  const client = fakeClient();
  await renderScreen(client);
  const headModel = screen.getByLabelText(/^Модель головного/) as HTMLInputElement;
  await userEvent.type(headModel, "-edited");
  await userEvent.click(screen.getByRole("button", { name: "Сбросить промпт" }));
  await userEvent.click(screen.getByRole("button", { name: "Отмена" }));
  expect(client.resetHeadPrompt).not.toHaveBeenCalled();

  await userEvent.click(screen.getByRole("button", { name: "Сбросить промпт" }));
  expect(screen.getByRole("dialog", { name: "Сбросить промпт головного агента?" })).toBeTruthy();
  await userEvent.click(screen.getByRole("button", { name: "Сбросить" }));
  expect(client.resetHeadPrompt).toHaveBeenCalledTimes(1);
  await waitFor(() => expect(headModel.value).toBe("claude-head"));
  expect(screen.queryByRole("dialog")).toBeNull();
});
