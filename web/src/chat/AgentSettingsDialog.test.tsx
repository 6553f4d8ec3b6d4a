import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";

import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { type AgentRecord, type ApiClient, ApiError } from "../api";
import { AgentSettingsDialog, agentUpdateBody } from "./AgentSettingsDialog";
import { type ChatEntry, HEAD_CHAT } from "./roster";

const BANK: AgentRecord = {
  id: "bank",
  name: "Банк",
  description: "Выписки",
  enabled: true,
  url_path: "/bank",
  actions: [],
};
const BANK_CHAT: ChatEntry = { id: "bank", name: "Банк", description: "", agentId: "bank" };

function fakeClient(agents: AgentRecord[] = [BANK]) {
  const client = {
    getAgents: vi.fn(async () => agents),
    updateAgent: vi.fn(async (_id: string, _body: object) => ({})),
    getSettings: vi.fn(
      async (): Promise<Record<string, unknown>> => ({
        head_system_prompt: "Ты — Kelva",
        gemini_api_key_set: true,
      }),
    ),
    updateSettings: vi.fn(async (_body: object) => ({})),
    testOnec: vi.fn(async () => ({ ok: false, message: "1С не отвечает" })),
  };
  return client as typeof client & ApiClient;
}

test("the update body is the six fields, missing ones filled, in order", () => {
  expect(JSON.stringify(agentUpdateBody({ ...BANK, enabled: false }))).toBe(
    '{"name":"Банк","description":"Выписки","provider":"inherit","model":"","system_prompt":"","url_path":"/bank"}',
  );
  expect(
    agentUpdateBody({ ...BANK, provider: "openai", model: "gpt", system_prompt: "p" }),
  ).toMatchObject({ provider: "openai", model: "gpt", system_prompt: "p" });
});

test("head mode edits only the head prompt and saves it alone", async () => {
  const client = fakeClient();
  render(<AgentSettingsDialog client={client} chat={HEAD_CHAT} onClose={() => {}} />);
  expect(screen.getByRole("heading", { name: "Настройки: Kelva AI" })).toBeTruthy();
  const prompt = screen.getByLabelText("Системный промпт") as HTMLTextAreaElement;
  await waitFor(() => expect(prompt.value).toBe("Ты — Kelva"));
  expect(prompt.rows).toBe(12);
  expect(screen.queryByText("Агент")).toBeNull();
  expect(client.getAgents).not.toHaveBeenCalled();
  await userEvent.type(prompt, "!");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  expect(client.updateSettings).toHaveBeenCalledWith({ head_system_prompt: "Ты — Kelva!" });
  expect((await screen.findByRole("status")).textContent).toBe("Промпт сохранён.");
});

test("agent mode: defaults for a record without provider, save, empty actions, 1С check", async () => {
  const client = fakeClient();
  render(<AgentSettingsDialog client={client} chat={BANK_CHAT} onClose={() => {}} />);
  const provider = (await screen.findByLabelText("Провайдер")) as HTMLSelectElement;
  expect(provider.selectedOptions[0].textContent).toBe("По умолчанию");
  expect(screen.queryByText("Промпт головного агента (Kelva AI)")).toBeNull();
  expect(client.getSettings).not.toHaveBeenCalled();
  // The actions table has its header row only.
  expect(screen.getAllByRole("row")).toHaveLength(1);

  await userEvent.clear(screen.getByLabelText("Имя"));
  await userEvent.type(screen.getByLabelText("Имя"), "Банк и касса");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  expect(client.updateAgent).toHaveBeenCalledWith("bank", {
    name: "Банк и касса",
    description: "Выписки",
    provider: "inherit",
    model: "",
    system_prompt: "",
    url_path: "/bank",
  });
  expect((await screen.findByRole("status")).textContent).toBe("Сохранено.");
  // The title keeps the chat's name.
  expect(screen.getByRole("heading", { name: "Настройки: Банк" })).toBeTruthy();

  await userEvent.click(screen.getByRole("button", { name: "Проверить 1С" }));
  expect((await screen.findByRole("alert")).textContent).toBe("1С не отвечает");
});

test("a failed save shows the error text and keeps the edits", async () => {
  const client = fakeClient([
    { ...BANK, actions: [{ name: "list", kind: "GET", url_path: "/bank/list" }] },
  ]);
  client.updateAgent.mockRejectedValue(new ApiError(400, "bad path"));
  render(<AgentSettingsDialog client={client} chat={BANK_CHAT} onClose={() => {}} />);
  const path = (await screen.findByLabelText("URL path")) as HTMLInputElement;
  expect(screen.getAllByRole("row")[1].textContent).toBe("listGET/bank/list");
  await userEvent.type(path, "/x");
  await userEvent.click(screen.getByRole("button", { name: "Сохранить" }));
  expect((await screen.findByRole("alert")).textContent).toBe("ApiError: HTTP 400: bad path");
  expect(path.value).toBe("/bank/x");
});

test("an agent missing from the list leaves the dialog loading", async () => {
  const client = fakeClient([{ ...BANK, id: "other" }]);
  render(<AgentSettingsDialog client={client} chat={BANK_CHAT} onClose={() => {}} />);
  await waitFor(() => expect(client.getAgents).toHaveBeenCalled());
  // act returns once the dialog has handled the list and drawn whatever it changed.
  await act(() => client.getAgents.mock.results[0].value);
  expect(screen.getByText("Загрузка…")).toBeTruthy();
  expect(screen.queryByLabelText("Имя")).toBeNull();
});

test("a click on the dimmed area, the close button or Escape closes it; a click in the panel does not", async () => {
  const onClose = vi.fn();
  render(<AgentSettingsDialog client={fakeClient()} chat={BANK_CHAT} onClose={onClose} />);
  const panel = screen.getByRole("dialog");
  await userEvent.click(await screen.findByLabelText("Имя"));
  await userEvent.click(panel);
  expect(onClose).not.toHaveBeenCalled();
  await userEvent.click(panel.parentElement as HTMLElement);
  expect(onClose).toHaveBeenCalledTimes(1);
  await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
  expect(onClose).toHaveBeenCalledTimes(2);
  // From inside a field too.
  await userEvent.click(screen.getByLabelText("Имя"));
  await userEvent.keyboard("{Escape}");
  expect(onClose).toHaveBeenCalledTimes(3);
});

test("a press in the panel released over the dimmed area keeps the dialog and its edits", async () => {
  const onClose = vi.fn();
  render(<AgentSettingsDialog client={fakeClient()} chat={BANK_CHAT} onClose={onClose} />);
  const name = await screen.findByLabelText("Имя");
  const backdrop = screen.getByRole("dialog").parentElement as HTMLElement;
  // What a browser sends for a selection dragged out of the field: the click goes to the
  // nearest element holding both ends, the backdrop.
  fireEvent.mouseDown(name);
  fireEvent.mouseUp(backdrop);
  fireEvent.click(backdrop);
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.mouseDown(backdrop);
  fireEvent.mouseUp(backdrop);
  fireEvent.click(backdrop);
  expect(onClose).toHaveBeenCalledTimes(1);
});
