import { act, fireEvent, render, screen } from "@testing-library/react";
import { memo } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { ApiClient, ChatReply, HistoryMessage } from "../api";
import { deferred } from "../api/testing";
import { ChatView } from "./ChatView";
import { StagedFiles } from "./compose/stagedFiles";
import type { MessageItemProps } from "./list/MessageItem";
import { HEAD_CHAT } from "./roster";

// Each message render is recorded by index, after memoisation has had its say.
const renders: number[] = [];
vi.mock("./list/MessageItem", async (original) => {
  const real = await original<typeof import("./list/MessageItem")>();
  const Counted = memo((props: MessageItemProps) => {
    renders.push(props.index);
    return <real.MessageItem {...props} />;
  });
  return { ...real, MessageItem: Counted };
});

const stored = (n: number): HistoryMessage => ({
  role: n % 2 ? "assistant" : "user",
  text: `сообщение ${n}.`,
  created_at: "2024-03-05T10:00:00Z",
});

function fakeClient(history: HistoryMessage[]) {
  const client = {
    getHistory: vi.fn(async () => ({ messages: history })),
    sendChat: vi.fn(),
    sendConfirm: vi.fn(),
    deleteHistory: vi.fn(async () => ({})),
    uploadFile: vi.fn(),
  };
  return client as typeof client & ApiClient;
}

function mount(client: ApiClient, profileId = "main") {
  return render(
    <ChatView
      client={client}
      chat={HEAD_CHAT}
      profileId={profileId}
      baseName=""
      profiles={[]}
      activeProfileId={profileId}
      onActivateProfile={vi.fn()}
    />,
  );
}

const field = () => screen.getByPlaceholderText("Напишите сообщение…");
const flush = () => act(async () => {});

afterEach(() => {
  renders.length = 0;
  StagedFiles.clear("main:__head__");
});

describe("ChatView rendering work", () => {
  test("typing renders no message; a reply renders only itself and the previous last reply", async () => {
    const client = fakeClient(Array.from({ length: 40 }, (_, i) => stored(i)));
    const reply = deferred<ChatReply>();
    client.sendChat.mockReturnValue(reply.promise);
    mount(client);
    await flush();
    expect(screen.getByText("сообщение 39.")).toBeTruthy();

    renders.length = 0;
    fireEvent.change(field(), { target: { value: "что с оплатой" } });
    fireEvent.change(field(), { target: { value: "что с оплатой?" } });
    expect(renders).toEqual([]);

    fireEvent.keyDown(field(), { key: "Enter" });
    // The new message only; the history's last reply shows nothing live, so it is left alone.
    expect(renders).toEqual([40]);

    renders.length = 0;
    await act(async () => reply.resolve({ reply: "Оплачено", executed_by: "Банк" }));
    expect(renders).toEqual([41]);
    expect(screen.getByText("Оплачено")).toBeTruthy();

    // A newer reply takes the live place from the previous one: exactly those two render.
    client.sendChat.mockResolvedValue({ reply: "Ещё" });
    fireEvent.change(field(), { target: { value: "а ещё?" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    renders.length = 0;
    await flush();
    expect(renders.sort()).toEqual([41, 43]);
  });
});

describe("a long history", () => {
  test("draws its newest messages at once and holds the place of the older ones", async () => {
    const client = fakeClient(Array.from({ length: 150 }, (_, i) => stored(i)));
    const { container } = mount(client);
    await flush();
    const drawn = screen.queryAllByTestId("message").map((m) => m.textContent ?? "");
    expect(drawn.length).toBeLessThan(100);
    // The newest ones, in order, ending with the last message.
    expect(drawn.map((t) => Number(t.match(/сообщение (\d+)\./)?.[1]))).toEqual(
      Array.from({ length: drawn.length }, (_, i) => 150 - drawn.length + i),
    );
    // The older messages stand in as one block of height, from the oldest run up to the first
    // drawn one.
    const standIns = [...container.querySelectorAll<HTMLElement>("[data-stretch]")];
    expect(standIns).toHaveLength(1);
    expect(Number.parseFloat(standIns[0].style.height)).toBeGreaterThan(0);
    const firstDrawn = Number(container.querySelector<HTMLElement>("[data-run]")?.dataset.run);
    expect(standIns[0].dataset.stretch).toBe(`0-${firstDrawn - 1}`);
  });
});

describe("ChatView requests", () => {
  test("the history path and request carry the conversation id; a second send while busy is ignored", async () => {
    const client = fakeClient([stored(1)]);
    const reply = deferred<ChatReply>();
    client.sendChat.mockReturnValue(reply.promise);
    StagedFiles.append("main:__head__", { file_id: "f1", filename: "a.xlsx", size: 10 });
    mount(client);
    await flush();
    expect(client.getHistory).toHaveBeenCalledWith("main:__head__");

    fireEvent.change(field(), { target: { value: "первое" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(client.sendChat).toHaveBeenCalledWith({
      message: "первое",
      agent_id: "",
      conversation_id: "main:__head__",
      history: [{ role: "assistant", content: "сообщение 1." }],
      file_ids: ["f1"],
    });
    // The files stay staged until the message is delivered.
    expect(StagedFiles.read("main:__head__")).toHaveLength(1);
    expect(screen.getByText("печатает…", { selector: "header *" })).toBeTruthy();

    // A suggestion or a second Enter while the reply is awaited sends nothing.
    fireEvent.change(field(), { target: { value: "второе" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(client.sendChat).toHaveBeenCalledTimes(1);
    await act(async () => reply.resolve({ reply: "ок" }));
    expect(screen.getByText("онлайн")).toBeTruthy();
    expect(StagedFiles.read("main:__head__")).toEqual([]);
  });

  test("answers for a conversation the pane has left are dropped", async () => {
    const client = fakeClient([]);
    const oldHistory = deferred<{ messages: HistoryMessage[] }>();
    const oldReply = deferred<ChatReply>();
    client.getHistory.mockReturnValueOnce(oldHistory.promise);
    client.sendChat.mockReturnValue(oldReply.promise);
    const props = {
      client,
      baseName: "",
      profiles: [],
      activeProfileId: "",
      profileId: "",
      onActivateProfile: vi.fn(),
    };
    const agent = { id: "bank", name: "Банк", description: "", agentId: "bank" };
    const view = render(<ChatView {...props} chat={HEAD_CHAT} />);
    expect(screen.getByText("Чем помочь?")).toBeTruthy();
    expect(client.getHistory).toHaveBeenCalledWith("__head__");

    // A history that comes after the pane moved on.
    view.rerender(<ChatView {...props} chat={agent} />);
    await flush();
    expect(client.getHistory).toHaveBeenLastCalledWith("bank");
    await act(async () => oldHistory.resolve({ messages: [stored(1)] }));
    expect(screen.queryByText("сообщение 1.")).toBeNull();

    // A reply that comes after the pane moved on.
    view.rerender(<ChatView {...props} chat={HEAD_CHAT} />);
    await flush();
    fireEvent.change(field(), { target: { value: "привет" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(client.sendChat).toHaveBeenCalledTimes(1);
    view.rerender(<ChatView {...props} chat={agent} />);
    await flush();
    expect(screen.getByText("онлайн")).toBeTruthy();
    await act(async () => oldReply.resolve({ reply: "поздно" }));
    expect(screen.queryByText("поздно")).toBeNull();
    expect(screen.queryByText("привет")).toBeNull();
    expect(screen.getByText("Чем помочь?")).toBeTruthy();
  });

  test("nothing is sent before the history is in; what is sent then has it as context", async () => {
    const client = fakeClient([]);
    const history = deferred<{ messages: HistoryMessage[] }>();
    client.getHistory.mockReturnValueOnce(history.promise);
    client.sendChat.mockResolvedValue({ reply: "Готово" });
    mount(client);
    expect(screen.getByText("Чем помочь?")).toBeTruthy();
    expect((field() as HTMLTextAreaElement).disabled).toBe(true);
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(client.sendChat).not.toHaveBeenCalled();

    await act(async () => history.resolve({ messages: [stored(0), stored(1)] }));
    expect((field() as HTMLTextAreaElement).disabled).toBe(false);
    fireEvent.change(field(), { target: { value: "дальше" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await flush();
    expect(client.sendChat.mock.calls[0][0].history).toEqual([
      { role: "user", content: "сообщение 0." },
      { role: "assistant", content: "сообщение 1." },
    ]);
    const texts = screen.getAllByTestId("message").map((m) => m.textContent);
    expect(texts).toHaveLength(4);
    expect(texts[2]).toContain("дальше");
    expect(texts[3]).toContain("Готово");
  });

  test("a failed history load still lets the user send; clearing drops a history still coming", async () => {
    const failing = fakeClient([]);
    failing.getHistory.mockRejectedValueOnce(new Error("нет связи"));
    const view = mount(failing);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Ошибка сети: нет связи");
    expect((field() as HTMLTextAreaElement).disabled).toBe(false);
    view.unmount();

    const client = fakeClient([]);
    const history = deferred<{ messages: HistoryMessage[] }>();
    client.getHistory.mockReturnValueOnce(history.promise);
    mount(client);
    fireEvent.click(screen.getByRole("button", { name: "Очистить чат" }));
    fireEvent.click(screen.getByRole("button", { name: "Очистить" }));
    await flush();
    expect(client.deleteHistory).toHaveBeenCalledWith("main:__head__");
    await act(async () => history.resolve({ messages: [stored(1)] }));
    expect(screen.queryByText("сообщение 1.")).toBeNull();
    expect((field() as HTMLTextAreaElement).disabled).toBe(false);
  });
});

describe("ChatView with answers it cannot trust", () => {
  test.each([
    ["without messages", {}, 0],
    ["with messages null", { messages: null }, 0],
    ["with null and non-record entries", { messages: [null, stored(0), 5, "x"] }, 1],
    ["that is no record at all", null, 0],
  ])("a history answer %s frees the composer", async (_name, answer, shown) => {
    const client = fakeClient([]);
    client.getHistory.mockResolvedValueOnce(answer as never);
    mount(client);
    await flush();
    expect((field() as HTMLTextAreaElement).disabled).toBe(false);
    expect(screen.queryAllByTestId("message")).toHaveLength(shown);
  });

  test("a history that does not come within 30 s gives way to an error and a free composer", async () => {
    vi.useFakeTimers();
    try {
      const client = fakeClient([]);
      const late = deferred<{ messages: HistoryMessage[] }>();
      client.getHistory.mockReturnValueOnce(late.promise);
      mount(client);
      await act(() => vi.advanceTimersByTimeAsync(29_000));
      expect((field() as HTMLTextAreaElement).disabled).toBe(true);
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      expect(screen.getByRole("alert").textContent).toBe(
        "История чата не загрузилась: сервис не ответил.",
      );
      expect((field() as HTMLTextAreaElement).disabled).toBe(false);
      // What the user writes now is not replaced by the late answer.
      client.sendChat.mockReturnValue(new Promise(() => {}));
      fireEvent.change(field(), { target: { value: "срочно" } });
      fireEvent.keyDown(field(), { key: "Enter" });
      await act(async () => late.resolve({ messages: [stored(0)] }));
      expect(screen.getByText("срочно")).toBeTruthy();
      expect(screen.queryByText("сообщение 0.")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test("an upload answer without a file id stages nothing and says so", async () => {
    const client = fakeClient([]);
    client.uploadFile.mockResolvedValue({ filename: "a.xlsx" });
    const view = mount(client);
    await flush();
    const input = view.container.querySelector('input[type="file"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(["x"], "a.xlsx")] } });
    await flush();
    expect(StagedFiles.read("main:__head__")).toEqual([]);
    expect(screen.getByRole("alert").textContent).toBe(
      "Файл не прикреплён: сервис не вернул его номер.",
    );
  });

  test("a message sent while the history is being cleared stays", async () => {
    const client = fakeClient([stored(0)]);
    const deletion = deferred<object>();
    client.deleteHistory.mockReturnValueOnce(deletion.promise);
    client.sendChat.mockReturnValue(new Promise(() => {}));
    mount(client);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Очистить чат" }));
    fireEvent.click(screen.getByRole("button", { name: "Очистить" }));
    fireEvent.change(field(), { target: { value: "после очистки" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await act(async () => deletion.resolve({}));
    expect(screen.queryByText("сообщение 0.")).toBeNull();
    expect(screen.getByText("после очистки")).toBeTruthy();
  });

  test("after midnight yesterday's messages lose the «Сегодня» label", async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 5, 23, 59), toFake: ["setTimeout", "Date"] });
    try {
      const client = fakeClient([
        { role: "user", text: "поздно", created_at: new Date(2024, 2, 5, 23, 58).toISOString() },
      ]);
      mount(client);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByText("Сегодня · 05 марта")).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(2 * 60_000));
      expect(screen.queryByText(/Сегодня/)).toBeNull();
      expect(screen.getByText("05 марта")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
