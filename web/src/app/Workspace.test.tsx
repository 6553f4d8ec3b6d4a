import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { AgentRecord, ApiClient, OnecProfileList } from "../api";
import { type FirstLoads, startFirstLoads, Workspace } from "./Workspace";

// The chat pane stands in as a probe that records each pane it builds, by identity.
const panes: string[] = [];
vi.mock("../chat/ChatView", () => ({
  ChatView: (props: { profileId: string; chat: { id: string } }) => {
    const identity = `${props.profileId}:${props.chat.id}`;
    // Fixed at mount: only a new pane records a new identity.
    const [built] = useState(identity);
    useEffect(() => {
      panes.push(built);
    }, [built]);
    return <div data-testid="pane">{identity}</div>;
  },
}));

const agent = (id: string, enabled = true): AgentRecord => ({
  id,
  name: `Агент ${id}`,
  description: "",
  enabled,
  url_path: `/${id}`,
  actions: [],
});

function fakeClient(overrides: Partial<Record<keyof ApiClient, () => Promise<unknown>>> = {}) {
  const networkListeners = new Set<() => void>();
  const client = {
    /** What the real client does when a request does not reach the backend. */
    failNetwork: () => {
      for (const listener of networkListeners) listener();
    },
    onNetworkError: (listener: () => void) => {
      networkListeners.add(listener);
      return () => {
        networkListeners.delete(listener);
      };
    },
    health: vi.fn(async () => ({})),
    getAgents: vi.fn(
      async (): Promise<AgentRecord[]> => [agent("a"), agent("off", false), agent("b")],
    ),
    getOnecProfiles: vi.fn(
      async (): Promise<OnecProfileList> => ({ profiles: [], active_profile_id: "" }),
    ),
    activateOnecProfile: vi.fn(async () => ({})),
    ...overrides,
  };
  return client as typeof client & ApiClient;
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  panes.length = 0;
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

function becomeVisible() {
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

test("a fault while drawing a section keeps the rail and offers the way back to the chats", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const broken = { ...agent("x"), name: { not: "text" } } as unknown as AgentRecord;
  render(<Workspace client={fakeClient({ getAgents: async () => [broken] })} />);
  await flush();
  expect(screen.getByRole("alert").textContent).toContain("Не удалось показать этот раздел.");
  expect(screen.getByRole("button", { name: "Вернуться к чатам" })).toBeTruthy();
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
});

test("profiles that are not a list, or entries without an id, are passed over", async () => {
  const answers = [
    { profiles: { id: "p" }, active_profile_id: 7 },
    { profiles: [null, { name: "без id" }, { id: "p", name: "Основная" }], active_profile_id: "p" },
  ];
  for (const answer of answers) {
    const view = render(<Workspace client={fakeClient({ getOnecProfiles: async () => answer })} />);
    await flush();
    expect(screen.getByTestId("pane").textContent).toMatch(/^p?:__head__$/);
    view.unmount();
  }
});

describe("initial loads", () => {
  test("agents that keep failing are tried ten times, 1000 ms apart, then once more on return", async () => {
    const client = fakeClient({ getAgents: vi.fn(() => Promise.reject(new Error("down"))) });
    render(<Workspace client={client} />);
    await flush();
    expect(client.getAgents).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(client.getAgents).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(client.getAgents).toHaveBeenCalledTimes(10);
    expect(screen.getAllByRole("button", { name: /Kelva AI|Агент/ })).toHaveLength(1);

    becomeVisible();
    await flush();
    expect(client.getAgents).toHaveBeenCalledTimes(11);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(client.getAgents).toHaveBeenCalledTimes(11);
  });

  test("the roster is the head assistant and the enabled agents in the backend's order", async () => {
    render(<Workspace client={fakeClient()} />);
    await flush();
    const roster = screen.getAllByRole("button", { name: /^(Kelva AI|Агент \w+)$/ });
    expect(roster.map((b) => b.textContent)).toEqual([
      expect.stringContaining("Kelva AI"),
      expect.stringContaining("Агент a"),
      expect.stringContaining("Агент b"),
    ]);
  });

  test("a loaded roster is not asked for again on return; an all-disabled one is", async () => {
    const client = fakeClient({ getAgents: vi.fn(async () => [agent("x", false)]) });
    render(<Workspace client={client} />);
    await flush();
    becomeVisible();
    await flush();
    expect(client.getAgents).toHaveBeenCalledTimes(2);
    expect(client.getOnecProfiles).toHaveBeenCalledTimes(2);
  });

  test("answers asked for at start-up are taken; a failed one is asked again", async () => {
    const client = fakeClient();
    const first: FirstLoads = {
      client,
      agents: Promise.resolve([agent("early")]),
      profiles: Promise.reject(new Error("down")),
    };
    first.profiles.catch(() => {});
    render(<Workspace client={client} first={first} />);
    await flush();
    expect(screen.getByRole("button", { name: "Агент early" })).toBeTruthy();
    expect(client.getAgents).not.toHaveBeenCalled();
    expect(client.getOnecProfiles).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(client.getOnecProfiles).toHaveBeenCalledTimes(1);
  });

  test("answers in before the first drawing are drawn at once, on the active base", async () => {
    const client = fakeClient({
      getOnecProfiles: vi.fn(async () => ({
        profiles: [{ id: "main", name: "Основная" }],
        active_profile_id: "main",
      })),
    });
    const first = startFirstLoads(client);
    await flush();
    render(<Workspace client={client} first={first} />);
    // The very first drawing: no answer has been waited for.
    expect(screen.getByRole("button", { name: "Агент a" })).toBeTruthy();
    expect(screen.getByTestId("pane").textContent).toBe("main:__head__");
    await flush();
    expect(panes).toEqual(["main:__head__"]);
    expect(client.getAgents).toHaveBeenCalledTimes(1);
    expect(client.getOnecProfiles).toHaveBeenCalledTimes(1);
  });

  test("answers asked of another client are not taken", async () => {
    const client = fakeClient();
    const first: FirstLoads = {
      client: fakeClient(),
      agents: Promise.resolve([agent("other")]),
      profiles: Promise.resolve({ profiles: [], active_profile_id: "" }),
    };
    render(<Workspace client={client} first={first} />);
    await flush();
    expect(client.getAgents).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button", { name: "Агент other" })).toBeNull();
    expect(screen.getByRole("button", { name: "Агент a" })).toBeTruthy();
  });

  test("going away stops the retries and the health probes", async () => {
    const client = fakeClient({
      getAgents: vi.fn(() => Promise.reject(new Error("down"))),
      health: vi.fn(() => Promise.reject(new Error("down"))),
    });
    const { unmount } = render(<Workspace client={client} />);
    await flush();
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(client.getAgents).toHaveBeenCalledTimes(1);
    expect(client.health).toHaveBeenCalledTimes(1);
  });
});

describe("the chat pane", () => {
  test("is rebuilt once when the active profile arrives, and afresh on every chat choice", async () => {
    let answer: (list: OnecProfileList) => void = () => {};
    const client = fakeClient({
      getOnecProfiles: vi.fn(() => new Promise<OnecProfileList>((resolve) => (answer = resolve))),
    });
    render(<Workspace client={client} />);
    await flush();
    expect(panes).toEqual([":__head__"]);
    await act(async () => answer({ profiles: [], active_profile_id: "main" }));
    expect(panes).toEqual([":__head__", "main:__head__"]);

    fireEvent.click(screen.getByRole("button", { name: "Агент a" }));
    fireEvent.click(screen.getByRole("button", { name: "Kelva AI" }));
    expect(panes).toEqual([":__head__", "main:__head__", "main:a", "main:__head__"]);
  });
});

describe("the rail", () => {
  test("turning the local administrator off on the users screen goes back to the chats", async () => {
    localStorage.setItem("kelva_admin", "1");
    render(<Workspace client={fakeClient()} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Пользователи" }));
    expect(screen.queryByTestId("pane")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Роль: Админ" }));
    expect(localStorage.getItem("kelva_admin")).toBe("0");
    expect(screen.getByTestId("pane")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Пользователи" })).toBeNull();
    expect(screen.getByRole("button", { name: "Роль: Пользователь" })).toBeTruthy();
  });

  test("the health dot follows the backend: every 2.5 s while down, every 12 s while up", async () => {
    let up = false;
    const client = fakeClient({
      health: vi.fn(() => (up ? Promise.resolve({}) : Promise.reject(new Error("down")))),
    });
    render(<Workspace client={client} />);
    expect(screen.getByRole("img", { name: "Проверка…" })).toBeTruthy();
    await flush();
    expect(screen.getByRole("img", { name: "Backend недоступен" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(2500 * 3));
    expect(client.health).toHaveBeenCalledTimes(4);
    up = true;
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(screen.getByRole("img", { name: "Backend на связи" })).toBeTruthy();
    expect(client.health).toHaveBeenCalledTimes(5);
    await act(() => vi.advanceTimersByTimeAsync(11_999));
    expect(client.health).toHaveBeenCalledTimes(5);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(client.health).toHaveBeenCalledTimes(6);

    // The backend went away: the next slow look sees it, and the fast one takes over.
    up = false;
    await act(() => vi.advanceTimersByTimeAsync(12_000));
    expect(screen.getByRole("img", { name: "Backend недоступен" })).toBeTruthy();
    expect(client.health).toHaveBeenCalledTimes(7);
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(client.health).toHaveBeenCalledTimes(8);
  });

  test("a request that does not reach the backend has its health asked at once", async () => {
    let up = true;
    const client = fakeClient({
      health: vi.fn(() => (up ? Promise.resolve({}) : Promise.reject(new Error("down")))),
    });
    render(<Workspace client={client} />);
    await flush();
    expect(screen.getByRole("img", { name: "Backend на связи" })).toBeTruthy();
    up = false;
    await act(() => vi.advanceTimersByTimeAsync(1000));
    act(() => client.failNetwork());
    await flush();
    expect(client.health).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("img", { name: "Backend недоступен" })).toBeTruthy();
    // The fast watch runs from that answer on, not from the slow one's schedule.
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(client.health).toHaveBeenCalledTimes(3);
  });
});
