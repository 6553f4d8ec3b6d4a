import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { ApiClient, ChatReply, HistoryAnswer } from "../api";
import { deferred } from "../api/testing";
import { StagedFiles } from "./compose/stagedFiles";
import { HEAD_CHAT } from "./roster";
import {
  conversationStore,
  HISTORY_TIMEOUT_MESSAGE,
  HISTORY_WAIT_MS,
  useConversation,
} from "./useConversation";

const said = (text: string, role = "assistant") => ({
  role,
  text,
  created_at: "2024-03-05T10:00:00Z",
});

/** A client whose history and chat answers the test settles itself, one per call. */
function fakeClient() {
  const histories: ReturnType<typeof deferred<HistoryAnswer>>[] = [];
  const replies: ReturnType<typeof deferred<ChatReply>>[] = [];
  const client = {
    getHistory: vi.fn(() => {
      const answer = deferred<HistoryAnswer>();
      histories.push(answer);
      return answer.promise;
    }),
    sendChat: vi.fn(() => {
      const answer = deferred<ChatReply>();
      replies.push(answer);
      return answer.promise;
    }),
    sendConfirm: vi.fn(() => {
      const answer = deferred<ChatReply>();
      replies.push(answer);
      return answer.promise;
    }),
    deleteHistory: vi.fn(async () => ({})),
    uploadFile: vi.fn(),
  };
  return { client: client as typeof client & ApiClient, histories, replies };
}

const texts = (store: ReturnType<typeof conversationStore>) =>
  store.read().entries.map((e) => e.message.text);
const settle = () => act(async () => {});

afterEach(() => vi.useRealTimers());

describe("the history load", () => {
  test("fills the list with each message beside its moment and ends loading", async () => {
    const { client, histories } = fakeClient();
    const store = conversationStore(client, "main:c");
    store.open();
    expect(store.read()).toMatchObject({ entries: [], loading: true, busy: false, error: "" });
    histories[0].resolve({ messages: [said("раз", "user"), { role: "assistant", text: "два" }] });
    await settle();
    const { entries, loading } = store.read();
    expect(loading).toBe(false);
    expect(entries.map((e) => [e.message.role, e.message.text])).toEqual([
      ["user", "раз"],
      ["assistant", "два"],
    ]);
    expect(entries[0].moment?.toISOString()).toBe("2024-03-05T10:00:00.000Z");
    expect(entries[1].moment).toBeNull();
  });

  test("a failure shows its error and frees the composer", async () => {
    const { client, histories } = fakeClient();
    const store = conversationStore(client, "main:c");
    store.open();
    histories[0].reject(new Error("сброс"));
    await settle();
    expect(store.read()).toMatchObject({ loading: false, error: "Ошибка сети: сброс" });
  });

  test("one that never comes gives way after the wait, and its late answer is dropped", async () => {
    vi.useFakeTimers();
    const { client, histories } = fakeClient();
    const store = conversationStore(client, "main:c");
    store.open();
    vi.advanceTimersByTime(HISTORY_WAIT_MS - 1);
    expect(store.read().loading).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.read()).toMatchObject({ loading: false, error: HISTORY_TIMEOUT_MESSAGE });
    histories[0].resolve({ messages: [said("поздно")] });
    await settle();
    expect(texts(store)).toEqual([]);
  });

  test("clearing supersedes a history still on its way", async () => {
    const { client, histories } = fakeClient();
    const store = conversationStore(client, "main:c");
    store.open();
    await act(() => store.clearHistory(null));
    histories[0].resolve({ messages: [said("удалённое")] });
    await settle();
    expect(store.read()).toMatchObject({ entries: [], loading: false });
  });
});

describe("requests", () => {
  async function loaded() {
    const fake = fakeClient();
    const store = conversationStore(fake.client, "main:c");
    store.open();
    fake.histories[0].resolve({ messages: [said("было")] });
    await settle();
    return { ...fake, store };
  }

  test("nothing is sent before the history is in", () => {
    const { client } = fakeClient();
    const store = conversationStore(client, "main:c");
    store.open();
    store.send("рано", "");
    expect(client.sendChat).not.toHaveBeenCalled();
    expect(texts(store)).toEqual([]);
  });

  test("busy from the send to the reply; a second send meanwhile is ignored", async () => {
    const { client, replies, store } = await loaded();
    store.send("вопрос", "agent-1");
    expect(store.read().busy).toBe(true);
    expect(texts(store)).toEqual(["было", "вопрос"]);
    store.send("ещё", "agent-1");
    expect(client.sendChat).toHaveBeenCalledTimes(1);
    expect(client.sendChat).toHaveBeenCalledWith(
      expect.objectContaining({
        message: "вопрос",
        agent_id: "agent-1",
        conversation_id: "main:c",
      }),
    );
    replies[0].resolve({ reply: "ответ" });
    await settle();
    expect(store.read()).toMatchObject({ busy: false, error: "" });
    expect(texts(store)).toEqual(["было", "вопрос", "ответ"]);
  });

  test("a failed request shows its error, ends busy, and the next one clears the error", async () => {
    const { replies, store } = await loaded();
    store.send("вопрос", "");
    replies[0].reject(new Error("таймаут"));
    await settle();
    expect(store.read()).toMatchObject({ busy: false, error: "Ошибка сети: таймаут" });
    store.send("снова", "");
    expect(store.read()).toMatchObject({ busy: true, error: "" });
  });

  test("a failed message keeps its files and is sent again as it was, without a second entry", async () => {
    const { client, replies, store } = await loaded();
    StagedFiles.append("main:c", { file_id: "f1", filename: "акт.pdf", size: 3 });
    const bodies = () => client.sendChat.mock.calls.map((call) => (call as unknown[])[0]);
    store.send("сверь", "agent-1");
    replies[0].reject(new Error("обрыв"));
    await settle();
    expect(StagedFiles.read("main:c").map((f) => f.file_id)).toEqual(["f1"]);
    expect(store.read().failedSend).toEqual(bodies()[0]);

    store.retry();
    expect(bodies()).toHaveLength(2);
    expect(bodies()[1]).toEqual(bodies()[0]);
    expect(store.read()).toMatchObject({ busy: true, error: "", failedSend: null });
    // Not twice at once.
    store.retry();
    expect(client.sendChat).toHaveBeenCalledTimes(2);
    replies[1].resolve({ reply: "сверено" });
    await settle();
    expect(texts(store)).toEqual(["было", "сверь", "сверено"]);
    expect(StagedFiles.read("main:c")).toEqual([]);
  });

  test("a failed confirmation, or a failed message cleared away, is not sent again", async () => {
    const { client, replies, store } = await loaded();
    store.decide(0, true);
    replies[0].reject(new Error("обрыв"));
    await settle();
    expect(store.read()).toMatchObject({ error: "Ошибка сети: обрыв", failedSend: null });
    store.retry();
    expect(client.sendConfirm).toHaveBeenCalledTimes(1);

    store.send("вопрос", "");
    replies[1].reject(new Error("обрыв"));
    await settle();
    expect(store.read().failedSend).not.toBeNull();
    await act(() => store.clearHistory(null));
    expect(store.read().failedSend).toBeNull();
    store.retry();
    expect(client.sendChat).toHaveBeenCalledTimes(1);
  });

  test("a decision marks its card answered and sends the confirmation", async () => {
    const { client, replies, store } = await loaded();
    store.decide(0, true);
    expect(store.read().entries[0].message.confirmResolved).toBe(true);
    expect(client.sendConfirm).toHaveBeenCalledWith("main:c", true);
    replies[0].resolve({ reply: "проведено" });
    await settle();
    expect(texts(store)).toEqual(["было", "проведено"]);
  });

  test.each([
    [
      "a reply",
      (f: Awaited<ReturnType<typeof loaded>>) => f.replies[0].resolve({ reply: "поздно" }),
    ],
    ["a failure", (f: Awaited<ReturnType<typeof loaded>>) => f.replies[0].reject(new Error("x"))],
  ])("%s that comes after the store closed is dropped", async (_, answer) => {
    const fake = await loaded();
    fake.store.send("вопрос", "");
    const before = fake.store.read();
    fake.store.close();
    answer(fake);
    await settle();
    expect(fake.store.read()).toBe(before);
  });
});

describe("the word of a reply that lands", () => {
  test("goes out for each reply and confirmation answer, never for the history or a late one", async () => {
    const fake = fakeClient();
    const landed: (string | undefined)[] = [];
    const store = conversationStore(fake.client, "main:c", (m) => landed.push(m.text));
    store.open();
    fake.histories[0].resolve({ messages: [said("было")] });
    await settle();
    store.send("вопрос", "");
    fake.replies[0].resolve({ reply: "ответ" });
    await settle();
    store.decide(1, true);
    fake.replies[1].resolve({ reply: "проведено" });
    await settle();
    store.send("ещё", "");
    store.close();
    fake.replies[2].resolve({ reply: "поздно" });
    await settle();
    expect(landed).toEqual(["ответ", "проведено"]);
  });
});

describe("the hook", () => {
  const options = (conversationId: string) => ({
    client: undefined as unknown as ApiClient,
    chat: HEAD_CHAT,
    conversationId,
    legacy: false,
  });

  test("moving to another conversation drops the answer of the one left", async () => {
    const { client, histories } = fakeClient();
    const { result, rerender } = renderHook(
      (id: string) => useConversation({ ...options(id), client }),
      {
        initialProps: "main:a",
      },
    );
    rerender("main:b");
    const [left, current] = [histories[histories.length - 2], histories[histories.length - 1]];
    expect(client.getHistory).toHaveBeenLastCalledWith("main:b");
    await act(async () => {
      current.resolve({ messages: [said("из b")] });
      left.resolve({ messages: [said("из a")] });
    });
    expect(result.current.entries.map((e) => e.message.text)).toEqual(["из b"]);
    expect(result.current.loading).toBe(false);
  });

  test("an unmount closes the store: the answer of the first mount is dropped on the second", async () => {
    // Strict mode mounts, unmounts and mounts again, both mounts sharing one store.
    const { client, histories } = fakeClient();
    const { result } = renderHook(() => useConversation({ ...options("main:a"), client }), {
      wrapper: StrictMode,
    });
    expect(histories).toHaveLength(2);
    await act(async () => {
      histories[1].resolve({ messages: [said("второе")] });
      histories[0].resolve({ messages: [said("первое")] });
    });
    expect(result.current.entries.map((e) => e.message.text)).toEqual(["второе"]);
  });
});
