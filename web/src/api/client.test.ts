import { afterEach, describe, expect, test, vi } from "vitest";
import { ApiClient } from "./client";
import { ApiError, AuthError, describeError, errorText } from "./errors";
import { fakeTransport, installShell, ok, removeShell } from "./testing";

afterEach(removeShell);

function client(token = "", ...answers: Parameters<typeof fakeTransport>) {
  const transport = fakeTransport(...(answers.length ? answers : [ok()]));
  const onAuthExpired = vi.fn();
  const api = new ApiClient({
    baseUrl: "http://b/api",
    token,
    fetchImpl: transport.fetchImpl,
    onAuthExpired,
  });
  return { api, sent: transport.sent, onAuthExpired };
}

describe("headers", () => {
  test("no token header at all when the token is empty", async () => {
    const { api, sent } = client("");
    await api.health();
    expect(sent[0].headers).toEqual({ "Content-Type": "application/json" });
  });

  test("content type first, then the caller's headers, then the token", async () => {
    const { api, sent } = client("tok");
    await api.request("/x", {
      method: "POST",
      body: "a",
      headers: { "Content-Type": "text/plain", "X-A": "1" },
    });
    expect(Object.entries(sent[0].headers)).toEqual([
      ["Content-Type", "text/plain"],
      ["X-A", "1"],
      ["X-Kelva-Token", "tok"],
    ]);
  });
});

// Only the operations with something to get wrong: ids encoded into the path, bodies the client
// builds from its arguments, query variants. That every path and method is one the backend
// serves is checked against the backend's own route list in routes.test.ts.
describe("operations that build their path or body", () => {
  const odd = "a/b c:ä";
  const oddPath = "a%2Fb%20c%3A%C3%A4";
  const cases: [
    string,
    (api: ApiClient) => Promise<unknown>,
    string,
    string,
    string | undefined,
  ][] = [
    [
      "login",
      (a) => a.login("ivan", " p w "),
      "POST",
      "/auth/login",
      '{"username":"ivan","password":" p w "}',
    ],
    [
      "validatePostFormat",
      (a) => a.validatePostFormat("f"),
      "POST",
      "/agents/validate-post-format",
      '{"post_format":"f"}',
    ],
    [
      "deleteOnecProfile",
      (a) => a.deleteOnecProfile(odd),
      "DELETE",
      `/onec-profiles/${oddPath}`,
      undefined,
    ],
    [
      "activateOnecProfile",
      (a) => a.activateOnecProfile(odd),
      "POST",
      `/onec-profiles/${oddPath}/activate`,
      "{}",
    ],
    [
      "testOnecProfile",
      (a) => a.testOnecProfile(odd),
      "POST",
      `/onec-profiles/${oddPath}/test`,
      "{}",
    ],
    ["deleteUser", (a) => a.deleteUser(odd), "DELETE", `/users/${oddPath}`, undefined],
    ["getLogs default", (a) => a.getLogs(), "GET", "/logs?lines=500", undefined],
    [
      "getLogs with level",
      (a) => a.getLogs(100, "ERROR"),
      "GET",
      "/logs?lines=100&level=ERROR",
      undefined,
    ],
    ["getLogs empty level", (a) => a.getLogs(50, ""), "GET", "/logs?lines=50", undefined],
    ["setLogLevel", (a) => a.setLogLevel("DEBUG"), "PUT", "/logs/level", '{"level":"DEBUG"}'],
    [
      "getHistory",
      (a) => a.getHistory("main:__head__"),
      "GET",
      "/history/main%3A__head__",
      undefined,
    ],
    ["deleteHistory", (a) => a.deleteHistory(odd), "DELETE", `/history/${oddPath}`, undefined],
    [
      "sendConfirm",
      (a) => a.sendConfirm("p:c", false),
      "POST",
      "/chat/confirm",
      '{"conversation_id":"p:c","accept":false}',
    ],
  ];

  test.each(cases)("%s", async (_name, call, method, path, body) => {
    const { api, sent } = client("tok", ok({ answer: 1 }));
    await expect(call(api)).resolves.toEqual({ answer: 1 });
    expect(sent).toHaveLength(1);
    expect(sent[0]).toEqual({
      url: `http://b/api${path}`,
      method,
      body,
      headers: { "Content-Type": "application/json", "X-Kelva-Token": "tok" },
    });
  });
});

test("an answer that comes in pieces, a letter split between two, a BOM in front, reads as sent", async () => {
  const bytes = new TextEncoder().encode('\uFEFF{"messages":[{"text":"Ёлка — 5 000 сом"}]}');
  // Inside the two bytes of «Ё».
  const at = bytes.indexOf(0xd0) + 1;
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of [bytes.slice(0, at), bytes.slice(at, at + 3), bytes.slice(at + 3)]) {
        controller.enqueue(piece);
      }
      controller.close();
    },
  });
  const api = new ApiClient({ baseUrl: "http://b/api", fetchImpl: async () => new Response(body) });
  expect(await api.getHistory("main:__head__")).toEqual({
    messages: [{ text: "Ёлка — 5 000 сом" }],
  });
});

describe("failures", () => {
  test("a status outside 2xx gives ApiError with status and body", async () => {
    const { api, onAuthExpired } = client("t", { status: 409, body: "active profile" });
    const error = await api.deleteOnecProfile("p").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      status: 409,
      body: "active profile",
      message: "HTTP 409: active profile",
    });
    expect(errorText(error)).toBe("ApiError: HTTP 409: active profile");
    expect(describeError(error)).toBe("Ошибка сети: HTTP 409: active profile");
    expect(onAuthExpired).not.toHaveBeenCalled();
  });

  test("a 2xx answer that is not JSON fails with the parser's error", async () => {
    const { api } = client("t", { status: 200, body: "<html>" });
    await expect(api.getAgents()).rejects.toBeInstanceOf(SyntaxError);
  });

  test.each([
    ["Chromium", new TypeError("Failed to fetch")],
    ["WebKit", new TypeError("Load failed")],
  ])(
    "a transport failure (%s) reaches the caller unchanged and reads in Russian",
    async (_, refused) => {
      const { api } = client("t", refused);
      const error = await api.health().catch((e: unknown) => e);
      expect(error).toBe(refused);
      expect(describeError(error)).toBe("Ошибка сети: нет связи с сервисом");
      expect(errorText(error)).toBe("Ошибка сети: нет связи с сервисом");
    },
  );

  test("a cancelled request and a failure of our own keep their own words", async () => {
    const cancelled = Object.assign(new Error("Загрузка отменена"), { name: "AbortError" });
    const { api } = client("t", cancelled);
    expect(describeError(await api.health().catch((e: unknown) => e))).toBe(
      "Ошибка сети: Загрузка отменена",
    );
    // The same class thrown by the page, not by the transport, is no lost connection.
    expect(describeError(new TypeError("x is not a function"))).toBe(
      "Ошибка сети: x is not a function",
    );
  });
});

describe("a rejected token", () => {
  test("outside the shell: ApiError 401 with the body, onAuthExpired once, no retry", async () => {
    const { api, sent, onAuthExpired } = client("t", { status: 401, body: "bad token" });
    const error = await api.getAgents().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, body: "bad token" });
    expect(onAuthExpired).toHaveBeenCalledTimes(1);
    expect(sent).toHaveLength(1);
  });

  test("inside the shell a new token from the shell is kept and the request sent once more", async () => {
    const invoke = installShell(() => "fresh");
    const { api, sent, onAuthExpired } = client(
      "stale",
      { status: 401, body: "" },
      ok([{ id: "a" }]),
    );
    await expect(api.getAgents()).resolves.toEqual([{ id: "a" }]);
    expect(invoke).toHaveBeenCalledWith("get_api_token");
    expect(sent.map((r) => r.headers["X-Kelva-Token"])).toEqual(["stale", "fresh"]);
    expect(api.token).toBe("fresh");
    expect(onAuthExpired).not.toHaveBeenCalled();
    await api.health();
    expect(sent[2].headers["X-Kelva-Token"]).toBe("fresh");
  });

  test.each([
    ["the same token", () => "same"],
    ["an empty token", () => ""],
    ["a refusal", () => Promise.reject(new Error("denied"))],
  ])("inside the shell %s is not retried and ends in AuthError", async (_name, shell) => {
    installShell(shell);
    const { api, sent, onAuthExpired } = client("same", { status: 401, body: "who are you" });
    const error = await api.me().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AuthError);
    expect((error as AuthError).body).toBe("who are you");
    expect(describeError(error)).toBe(
      "Доступ не подтверждён. Возможно, запущена другая копия Kelva — закройте её и откройте программу заново.",
    );
    expect(sent).toHaveLength(1);
    expect(onAuthExpired).toHaveBeenCalledTimes(1);
  });

  test("inside the shell a second 401 on the retry ends it, with onAuthExpired once", async () => {
    const invoke = installShell(() => "fresh");
    const { api, sent, onAuthExpired } = client(
      "stale",
      { status: 401, body: "first" },
      { status: 401, body: "second" },
    );
    const error = await api.getSettings().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AuthError);
    expect((error as AuthError).body).toBe("second");
    expect(sent).toHaveLength(2);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(onAuthExpired).toHaveBeenCalledTimes(1);
  });
  test("inside the shell two requests rejected at once both recover with the shell's token", async () => {
    installShell(() => "fresh");
    const { api, sent, onAuthExpired } = client(
      "stale",
      { status: 401, body: "" },
      { status: 401, body: "" },
      ok({ ok: true }),
    );
    // The second learns of the new token after the first has already stored it.
    await expect(Promise.all([api.getAgents(), api.getSettings()])).resolves.toEqual([
      { ok: true },
      { ok: true },
    ]);
    expect(sent.map((r) => r.headers["X-Kelva-Token"])).toEqual([
      "stale",
      "stale",
      "fresh",
      "fresh",
    ]);
    expect(onAuthExpired).not.toHaveBeenCalled();
  });

  test("a client made without a token stays without one after a 401 inside the shell", async () => {
    const invoke = installShell(() => "shell-token");
    const { api, sent, onAuthExpired } = client("", { status: 401, body: "wrong password" });
    const error = await api.login("ivan", "x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AuthError);
    await api.login("ivan", "y").catch(() => {});
    expect(invoke).not.toHaveBeenCalled();
    expect(sent.map((r) => r.headers["X-Kelva-Token"])).toEqual([undefined, undefined]);
    expect(api.token).toBe("");
    expect(onAuthExpired).toHaveBeenCalledTimes(2);
  });
});

describe("uploadFile", () => {
  test("posts one multipart part with the token header only", async () => {
    const { api, sent } = client("tok", ok({ file_id: "f1", filename: "a.xlsx" }));
    const file = new File(["data"], "own.xlsx");
    await expect(api.uploadFile(file, "given.xlsx")).resolves.toEqual({
      file_id: "f1",
      filename: "a.xlsx",
    });
    expect(sent[0].url).toBe("http://b/api/upload");
    expect(sent[0].method).toBe("POST");
    expect(sent[0].headers).toEqual({ "X-Kelva-Token": "tok" });
    const part = (sent[0].body as FormData).get("file") as File;
    expect(part.name).toBe("given.xlsx");
    expect(await part.text()).toBe("data");
  });

  test.each([
    ["the file's own name", new File(["x"], "own.txt"), "own.txt"],
    ["'file' for a nameless blob", new Blob(["x"]), "file"],
  ])("without a given name uses %s", async (_name, file, expected) => {
    const { api, sent } = client("", ok());
    await api.uploadFile(file);
    expect(sent[0].headers).toEqual({});
    expect(((sent[0].body as FormData).get("file") as File).name).toBe(expected);
  });

  test("a 401 is an ApiError without recovery, even inside the shell", async () => {
    const invoke = installShell(() => "fresh");
    const { api, sent, onAuthExpired } = client("stale", { status: 401, body: "no" });
    const error = await api.uploadFile(new File(["x"], "a.txt")).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, body: "no" });
    expect(invoke).not.toHaveBeenCalled();
    expect(onAuthExpired).not.toHaveBeenCalled();
    expect(sent).toHaveLength(1);
    expect(api.token).toBe("stale");
  });
});

test("describeError and errorText for values that are not errors", () => {
  expect(describeError("boom")).toBe("Ошибка сети: boom");
  expect(errorText("boom")).toBe("boom");
});

test("only a request that does not reach the backend is reported to the network listeners", async () => {
  const { fetchImpl } = fakeTransport(
    new TypeError("Failed to fetch"),
    { status: 500, body: "boom" },
    new TypeError("Failed to fetch"),
  );
  const client = new ApiClient({ fetchImpl });
  const heard = vi.fn();
  const stop = client.onNetworkError(heard);
  await expect(client.health()).rejects.toThrow("Failed to fetch");
  expect(heard).toHaveBeenCalledTimes(1);
  await expect(client.health()).rejects.toBeInstanceOf(ApiError);
  expect(heard).toHaveBeenCalledTimes(1);
  stop();
  await expect(client.health()).rejects.toThrow("Failed to fetch");
  expect(heard).toHaveBeenCalledTimes(1);
});
