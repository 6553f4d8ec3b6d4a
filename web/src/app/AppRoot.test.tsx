import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { BACKEND_FAILED_MESSAGE } from "../api";
import { FOREIGN_PEER_MESSAGE, untrustedProjectMessage } from "../api/backendState";
import { installShell, removeShell, type SentRequest } from "../api/testing";
import { AppRoot, HEALTH_WAIT_MS, SHELL_STATE_POLL_MS, STARTUP_HEALTH_RETRY_MS } from "./AppRoot";

// A backend by path: each answer is a status and a JSON value, or an error to throw.
type Reply = [number, unknown] | Error;
function backend(routes: Record<string, (request: SentRequest) => Reply>) {
  const sent: SentRequest[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const request = {
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
    };
    sent.push(request);
    const path = new URL(url, "http://page").pathname.replace(/^\/api/, "");
    const reply = routes[path]?.(request) ?? [404, { error: "unknown" }];
    if (reply instanceof Error) throw reply;
    return new Response(JSON.stringify(reply[1]), { status: reply[0] });
  });
  return sent;
}

const openBackend = {
  "/health": (): Reply => [200, { status: "ok" }],
  "/agents": (): Reply => [200, []],
  "/onec-profiles": (): Reply => [200, { profiles: [], active_profile_id: "" }],
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeShell();
});

// How often the page asked the shell for its token (beside the backend's state).
const tokenCalls = (invoke: { mock: { calls: unknown[][] } }) =>
  invoke.mock.calls.filter(([command]) => command === "get_api_token").length;

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

test("inside the shell the start-up text stays until the shell hands out a token", async () => {
  let token = "";
  installShell(() => token);
  const sent = backend(openBackend);
  render(<AppRoot />);
  await advance(0);
  expect(screen.getByText("Запускается Kelva…")).toBeTruthy();
  await advance(1_000);
  expect(screen.getByText("Запускается Kelva…")).toBeTruthy();
  token = "shell-token";
  await advance(500);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Выйти" })).toBeNull();

  expect(sent[0].url).toBe("http://127.0.0.1:8000/api/health");
  expect(sent[0].headers["X-Kelva-Token"]).toBeUndefined();
  const agents = sent.find((r) => r.url.endsWith("/agents"));
  expect(agents?.headers["X-Kelva-Token"]).toBe("shell-token");
});

test("beside another user's program on the port the page sends it nothing and says why", async () => {
  let state: unknown = { state: "starting" };
  const invoke = installShell((command) => (command === "backend_state" ? state : "earlier-token"));
  const sent = backend(openBackend);
  render(<AppRoot />);
  await advance(600);
  expect(screen.getByText("Запускается Kelva…")).toBeTruthy();
  state = { state: "foreign_peer" };
  await advance(500);
  expect(screen.getByText(FOREIGN_PEER_MESSAGE)).toBeTruthy();
  expect(sent).toEqual([]);
  expect(invoke.mock.calls.map(([command]) => command)).not.toContain("get_api_token");

  // "Повторить" asks the shell again; once the backend is ours the start goes on.
  state = { state: "ready" };
  fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
  await advance(0);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
  expect(sent[0].url).toBe("http://127.0.0.1:8000/api/health");
});

test("a project others may change is named on the start-up error", async () => {
  installShell((command) =>
    command === "backend_state" ? { state: "untrusted_project", path: "C:\\Kelva" } : "",
  );
  const sent = backend(openBackend);
  render(<AppRoot />);
  await advance(0);
  expect(screen.getByText(untrustedProjectMessage("C:\\Kelva"))).toBeTruthy();
  expect(screen.getByRole("button", { name: "Повторить" })).toBeTruthy();
  expect(sent).toEqual([]);
});

// The open-mode backend whose health answer waits for `healthAnswered`.
function openBackendAfter(healthAnswered: Promise<void>) {
  vi.stubGlobal("fetch", async (url: string) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    if (path === "/health") await healthAnswered;
    const body = path.startsWith("/history/")
      ? { messages: [] }
      : (openBackend[path as keyof typeof openBackend]() as [number, unknown])[1];
    return new Response(JSON.stringify(body), { status: 200 });
  });
}

test("in open mode the start-up screen waits up to 100 ms for the workspace's first answers", async () => {
  installShell(() => "shell-token");
  let answerAgents = () => {};
  const agentsAnswered = new Promise<void>((done) => (answerAgents = done));
  const asked: string[] = [];
  vi.stubGlobal("fetch", async (url: string) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    asked.push(path);
    if (path === "/agents") {
      await agentsAnswered;
      return new Response(JSON.stringify([{ id: "late", name: "Агент late", enabled: true }]));
    }
    const body = path.startsWith("/history/")
      ? { messages: [] }
      : (openBackend[path as keyof typeof openBackend]() as [number, unknown])[1];
    return new Response(JSON.stringify(body), { status: 200 });
  });
  render(<AppRoot />);
  await advance(99);
  expect(document.body.textContent).toBe("Запускается Kelva…");
  await advance(1);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Агент late" })).toBeNull();
  await act(async () => answerAgents());
  expect(screen.getByRole("button", { name: "Агент late" })).toBeTruthy();
  expect(asked.filter((path) => path === "/agents")).toHaveLength(1);
});

test("inside the shell the token is asked for while the health answer is on its way", async () => {
  const invoke = installShell(() => "shell-token");
  let answerHealth = () => {};
  openBackendAfter(new Promise<void>((done) => (answerHealth = done)));
  render(<AppRoot />);
  await advance(0);
  expect(invoke).toHaveBeenCalledWith("get_api_token");
  expect(screen.getByText("Запускается Kelva…")).toBeTruthy();
  answerHealth();
  await advance(0);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
  // The token fetched early is the one used; the shell was not asked again.
  expect(tokenCalls(invoke)).toBe(1);
});

test("inside the shell a token the shell holds by the time health answers is taken at once", async () => {
  // The shell has the token from 150 ms; health answers at 200 ms, between two of the early
  // wait's questions (0 and 500 ms).
  let token = "";
  setTimeout(() => (token = "shell-token"), 150);
  const invoke = installShell(() => token);
  openBackendAfter(new Promise<void>((done) => setTimeout(done, 200)));
  render(<AppRoot />);
  await advance(199);
  expect(screen.getByText("Запускается Kelva…")).toBeTruthy();
  await advance(1);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
  expect(tokenCalls(invoke)).toBe(2);
});

test("a shell that never hands out a token ends in the time-out text", async () => {
  installShell(() => "");
  backend(openBackend);
  render(<AppRoot />);
  await advance(30_000);
  expect(screen.getByText("Не удалось запуститься: сервис не ответил.")).toBeTruthy();
});

test("outside the shell an unreachable backend is asked once and shows the network error alone", async () => {
  const sent = backend({ "/health": () => new TypeError("Failed to fetch") });
  render(<AppRoot />);
  await advance(0);
  expect(document.body.textContent).toBe("Ошибка сети: нет связи с сервисомПовторить");
  await advance(5_000);
  expect(sent).toHaveLength(1);
});

// Health refused `refusals` times, then the open-mode backend.
function lateBackend(refusals: number) {
  let left = refusals;
  return backend({
    ...openBackend,
    "/health": () => (left-- > 0 ? new TypeError("Failed to fetch") : [200, { status: "ok" }]),
  });
}
// The start-up's questions; the workspace's own health watch sends the token.
const healthCalls = (sent: SentRequest[]) =>
  sent.filter((r) => r.url.endsWith("/health") && !r.headers["X-Kelva-Token"]).length;

test(`inside the shell a refused health question is repeated every ${STARTUP_HEALTH_RETRY_MS} ms until the backend answers`, async () => {
  installShell(() => "shell-token");
  const sent = lateBackend(10);
  render(<AppRoot />);
  await advance(0);
  expect(healthCalls(sent)).toBe(1);
  for (let call = 2; call <= 10; call++) {
    await advance(STARTUP_HEALTH_RETRY_MS);
    expect(healthCalls(sent)).toBe(call);
    expect(document.body.textContent).toBe("Запускается Kelva…");
  }
  await advance(STARTUP_HEALTH_RETRY_MS);
  expect(healthCalls(sent)).toBe(11);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
  await advance(5_000);
  expect(healthCalls(sent)).toBe(11);
});

test("inside the shell a backend that stays away for 30 s ends in the network error", async () => {
  installShell(() => "shell-token");
  const sent = lateBackend(Number.POSITIVE_INFINITY);
  render(<AppRoot />);
  await advance(HEALTH_WAIT_MS - STARTUP_HEALTH_RETRY_MS);
  expect(document.body.textContent).toBe("Запускается Kelva…");
  await advance(STARTUP_HEALTH_RETRY_MS);
  expect(screen.getByText("Ошибка сети: нет связи с сервисом")).toBeTruthy();
  expect(healthCalls(sent)).toBe(HEALTH_WAIT_MS / STARTUP_HEALTH_RETRY_MS + 1);
  await advance(5_000);
  expect(healthCalls(sent)).toBe(HEALTH_WAIT_MS / STARTUP_HEALTH_RETRY_MS + 1);
});

test.each([
  ["outside the shell", false, 0],
  ["inside the shell", true, 30_000],
])('%s the fatal screen\'s "Повторить" runs the start-up again', async (_, inShell, failFor) => {
  if (inShell) installShell(() => "shell-token");
  let down = true;
  backend({
    ...openBackend,
    "/health": () => (down ? new TypeError("Failed to fetch") : [200, { status: "ok" }]),
  });
  render(<AppRoot />);
  await advance(failFor);
  expect(screen.getByText("Ошибка сети: нет связи с сервисом")).toBeTruthy();

  down = false;
  fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
  expect(screen.queryByText(/Ошибка сети/)).toBeNull();
  await advance(0);
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
});

test('inside the shell a backend the shell gave up on ends the start-up at once; "Повторить" has the shell start it again', async () => {
  let state = "starting";
  const invoke = installShell((command) => {
    if (command === "backend_state") return { state };
    if (command === "retry_backend") {
      // As the shell does: its backend answers again, so it says so.
      state = down ? "starting" : "ready";
      return true;
    }
    return "shell-token";
  });
  let down = true;
  backend({
    ...openBackend,
    "/health": () => (down ? new TypeError("Failed to fetch") : [200, { status: "ok" }]),
  });
  render(<AppRoot />);
  await advance(2_000);
  expect(document.body.textContent).toBe("Запускается Kelva…");
  state = "failed";
  await advance(SHELL_STATE_POLL_MS);
  expect(screen.getByText(BACKEND_FAILED_MESSAGE)).toBeTruthy();

  down = false;
  fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
  await advance(0);
  expect(invoke).toHaveBeenCalledWith("retry_backend");
  expect(screen.getByRole("navigation", { name: "Разделы" })).toBeTruthy();
});

test("in the shell in sign-in mode a rejected sign-in is retried with the shell's token before it expires", async () => {
  installShell(() => "api-token");
  localStorage.setItem("kelva_session", "old-session");
  localStorage.setItem("kelva_session_user", '{"name":"A","role":"admin","can_post":true}');
  const sent = backend({
    "/health": () => [200, { auth_required: true }],
    "/auth/me": () => [401, { error: "no" }],
  });
  render(<AppRoot />);
  await advance(0);
  const me = sent.filter((r) => r.url.endsWith("/auth/me"));
  expect(me.map((r) => r.headers["X-Kelva-Token"])).toEqual(["old-session", "api-token"]);
  expect(screen.getByRole("alert").textContent).toBe("Сессия истекла — войдите заново.");
  expect(localStorage.getItem("kelva_session")).toBeNull();
  expect(localStorage.getItem("kelva_session_user")).toBeNull();
});

test("a stored sign-in that meets a server error opens the form without a note and is kept", async () => {
  localStorage.setItem("kelva_session", "s");
  localStorage.setItem("kelva_session_user", '{"name":"A","role":"admin","can_post":true}');
  backend({
    "/health": () => [200, { auth_required: true }],
    "/auth/me": () => [500, { error: "boom" }],
  });
  render(<AppRoot />);
  await advance(0);
  expect(screen.getByLabelText("Логин")).toBeTruthy();
  expect(screen.queryByRole("alert")).toBeNull();
  expect(localStorage.getItem("kelva_session")).toBe("s");
});

test("the start-up and sign-in screens stay light whatever theme is stored", async () => {
  localStorage.setItem("kelva_theme", "dark");
  backend({ "/health": () => [200, { auth_required: true }] });
  render(<AppRoot />);
  await advance(0);
  expect(screen.getByLabelText("Логин")).toBeTruthy();
  expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
});

test.each([
  ["/auth/me without a user keeps the form up", "me"],
  ["/auth/login without a user signs nobody in", "login"],
])("%s, and no administration section opens", async (_name, which) => {
  vi.useRealTimers();
  const user = '{"name":"A","role":"admin","can_post":true}';
  if (which === "me") {
    localStorage.setItem("kelva_session", "s");
    localStorage.setItem("kelva_session_user", user);
  }
  backend({
    ...openBackend,
    "/health": () => [200, { auth_required: true }],
    "/auth/me": () => [200, { name: "A" }],
    "/auth/login": () => [200, { token: "t" }],
  });
  render(<AppRoot />);
  const login = await screen.findByLabelText("Логин");
  if (which === "login") {
    fireEvent.change(login, { target: { value: "ivan" } });
    fireEvent.change(screen.getByLabelText("Пароль"), { target: { value: "p" } });
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    await screen.findByRole("alert");
  }
  expect(screen.getByLabelText("Логин")).toBeTruthy();
  expect(screen.queryByRole("navigation", { name: "Разделы" })).toBeNull();
});
