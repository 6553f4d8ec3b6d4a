import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { type ApiClient, ApiError, type LogsAnswer } from "../api";
import { JournalScreen } from "./JournalScreen";

const LINES = [
  "2025-03-01 10:00:00 [INFO] kelva.server: started",
  '2025-03-01 10:00:01 [DEBUG] kelva.llm: payload: {"model":"m"}',
  "2025-03-01 10:00:02 [ERROR] app.onec_client: refused",
  "2025-03-01 10:00:03 [INFO] kelva.head_agent: routed",
];

function fakeClient(answer: Partial<LogsAnswer> = {}) {
  const client = {
    getLogs: vi.fn(
      async (_lines?: number, _level?: string): Promise<LogsAnswer> => ({
        lines: LINES,
        log_level: "INFO",
        file_size: 1536,
        ...answer,
      }),
    ),
    setLogLevel: vi.fn(async (_level: string) => ({})),
    clearLogs: vi.fn(async () => ({})),
  };
  return client as typeof client & ApiClient;
}

const writeText = vi.fn(async (_text: string) => {});
beforeEach(() => {
  writeText.mockReset();
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});
afterEach(() => {
  Reflect.deleteProperty(navigator, "clipboard");
  vi.useRealTimers();
});

// The rows shown: the source filter hides the others with the journal's style sheet.
const rows = () =>
  screen
    .queryAllByTestId("log-row")
    .filter((r) => getComputedStyle(r).display !== "none")
    .map((r) => r.textContent);

test("the lines, their badges, the laid-out payload and the footer size", async () => {
  const client = fakeClient();
  render(<JournalScreen client={client} onBack={() => {}} />);
  await screen.findByText("data/kelva.log · 1.5 КБ · строк: 4");
  expect(client.getLogs).toHaveBeenCalledWith(500, "");
  expect(rows()).toEqual([
    `СИС${LINES[0]}`,
    'ИИ2025-03-01 10:00:01 [DEBUG] kelva.llm: payload:\n  {\n    "model": "m"\n  }',
    `1С${LINES[2]}`,
    `ИИ${LINES[3]}`,
  ]);
  const badges = [...document.querySelectorAll("[data-source]")].map((b) =>
    b.getAttribute("data-source"),
  );
  expect(badges).toEqual(["sys", "ai", "1c", "ai"]);
});

test("the source filter sends nothing, and copy puts exactly the visible lines on the clipboard", async () => {
  const client = fakeClient();
  render(<JournalScreen client={client} onBack={() => {}} />);
  await screen.findByText(/строк: 4/);
  await userEvent.selectOptions(screen.getByLabelText("Источник"), "ИИ");
  expect(rows()).toHaveLength(2);
  expect(client.getLogs).toHaveBeenCalledTimes(1);
  await userEvent.click(screen.getByRole("button", { name: "Копировать" }));
  expect(writeText).toHaveBeenCalledWith(`${LINES[1]}\n${LINES[3]}`);
  expect(screen.getByRole("status").textContent).toBe("Скопировано (2 строк)");
});

test("an empty log copies nothing and says 0 lines; a refusing clipboard is reported", async () => {
  render(<JournalScreen client={fakeClient({ lines: [], file_size: 0 })} onBack={() => {}} />);
  await screen.findByText("data/kelva.log · 0.0 КБ · строк: 0");
  await userEvent.click(screen.getByRole("button", { name: "Копировать" }));
  expect(writeText).toHaveBeenCalledWith("");
  expect(screen.getByRole("status").textContent).toBe("Скопировано (0 строк)");

  writeText.mockRejectedValue(new DOMException("denied", "NotAllowedError"));
  await userEvent.click(screen.getByRole("button", { name: "Копировать" }));
  expect(screen.getByRole("alert").textContent).toBe("Не удалось скопировать");
});

test("the level filter asks again, and an older answer arriving last is dropped", async () => {
  const client = fakeClient();
  const answers: ((value: LogsAnswer) => void)[] = [];
  client.getLogs.mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
  render(<JournalScreen client={client} onBack={() => {}} />);
  await userEvent.selectOptions(screen.getByLabelText("Уровень"), "ERROR");
  expect(client.getLogs).toHaveBeenLastCalledWith(500, "ERROR");
  answers[1]({ lines: [LINES[2]], log_level: "INFO", file_size: 10 });
  await screen.findByText(/строк: 1/);
  // The late answer is handled within the act; it must change nothing.
  await act(async () => answers[0]({ lines: LINES, log_level: "INFO", file_size: 10 }));
  expect(rows()).toEqual([`1С${LINES[2]}`]);
});

test("a failed load keeps the last lines and shows the error", async () => {
  const client = fakeClient();
  render(<JournalScreen client={client} onBack={() => {}} />);
  await screen.findByText(/строк: 4/);
  client.getLogs.mockRejectedValue(new ApiError(500, "disk"));
  await userEvent.click(screen.getByRole("button", { name: "Обновить" }));
  expect((await screen.findByRole("alert")).textContent).toBe("ApiError: HTTP 500: disk");
  expect(rows()).toHaveLength(4);
});

test.each([
  ["WARNING", "DEBUG"],
  ["INFO", "DEBUG"],
  ["DEBUG", "INFO"],
])("the DEBUG switch at level %s sends %s and then follows the reply", async (level, sent) => {
  const client = fakeClient({ log_level: level });
  render(<JournalScreen client={client} onBack={() => {}} />);
  const debug = screen.getByRole("switch", { name: "DEBUG-режим" });
  await waitFor(() => expect(debug.getAttribute("aria-checked")).toBe(String(level === "DEBUG")));
  client.getLogs.mockResolvedValue({ lines: LINES, log_level: sent, file_size: 1 });
  client.setLogLevel.mockRejectedValue(new Error("ignored"));
  await userEvent.click(debug);
  expect(client.setLogLevel).toHaveBeenCalledWith(sent);
  await waitFor(() => expect(debug.getAttribute("aria-checked")).toBe(String(sent === "DEBUG")));
  expect(screen.queryByRole("alert")).toBeNull();
});

test("clear asks first, then deletes, reloads and says so even when the delete fails", async () => {
  const client = fakeClient();
  client.clearLogs.mockRejectedValue(new ApiError(500, "busy"));
  render(<JournalScreen client={client} onBack={() => {}} />);
  await screen.findByText(/строк: 4/);
  await userEvent.click(screen.getByRole("button", { name: "Очистить" }));
  await userEvent.click(screen.getByRole("button", { name: "Отмена" }));
  expect(client.clearLogs).not.toHaveBeenCalled();

  await userEvent.click(screen.getByRole("button", { name: "Очистить" }));
  const dialog = screen.getByRole("dialog", { name: "Очистить журнал?" });
  await userEvent.click(within(dialog).getByRole("button", { name: "Очистить" }));
  expect(client.clearLogs).toHaveBeenCalledTimes(1);
  expect((await screen.findByRole("status")).textContent).toBe("Журнал очищен");
  expect(client.getLogs).toHaveBeenCalledTimes(2);
});

test.each([
  [true, "Скопировано (4 строк)"],
  [false, "Не удалось скопировать"],
])("without the clipboard API the copy command is used (copied: %s)", async (copied, banner) => {
  Reflect.deleteProperty(navigator, "clipboard");
  const execCommand = vi.fn((_command: string) => copied);
  Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
  render(<JournalScreen client={fakeClient()} onBack={() => {}} />);
  await screen.findByText(/строк: 4/);
  await userEvent.click(screen.getByRole("button", { name: "Копировать" }));
  expect(execCommand).toHaveBeenCalledWith("copy");
  expect(screen.getByText(banner)).toBeTruthy();
  Reflect.deleteProperty(document, "execCommand");
});

test("a long log draws every line at once, in order, and a filter switch keeps them all", async () => {
  const many = Array.from({ length: 120 }, (_, i) =>
    i % 2
      ? `2025-03-01 [INFO] kelva.server: строка ${i}`
      : `2025-03-01 [DEBUG] kelva.llm: payload: {"n":${i}}`,
  );
  render(<JournalScreen client={fakeClient({ lines: many })} onBack={() => {}} />);
  await screen.findByText(/строк: 120/);
  expect(rows()).toHaveLength(120);
  expect(rows()[1]).toBe(`СИС${many[1]}`);
  expect(rows()[119]).toBe(`СИС${many[119]}`);
  await userEvent.selectOptions(screen.getByRole("combobox", { name: "Источник" }), "ai");
  expect(rows()).toHaveLength(60);
  expect(rows()[0]).toBe('ИИ2025-03-01 [DEBUG] kelva.llm: payload:\n  {\n    "n": 0\n  }');
  await userEvent.selectOptions(screen.getByRole("combobox", { name: "Источник" }), "");
  expect(rows()).toHaveLength(120);
});
