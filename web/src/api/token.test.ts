import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { TokenTimeoutError } from "./errors";
import { installShell, removeShell } from "./testing";
import {
  acquireToken,
  chooseBaseUrl,
  fetchShellToken,
  getHostInvoke,
  readPageToken,
} from "./token";

declare const jsdom: { reconfigure(options: { url: string }): void };

beforeEach(() => {
  localStorage.clear();
  jsdom.reconfigure({ url: "http://localhost:3000/" });
});
afterEach(removeShell);

describe("chooseBaseUrl", () => {
  test.each([
    ["http://127.0.0.1:8000/", false, "/api"],
    ["http://example.org/", false, "/api"],
    ["https://kelva.example/chat", false, "/api"],
    ["http://localhost:5173/index.html", false, "http://127.0.0.1:8000/api"],
    ["http://localhost:5174/", false, "http://127.0.0.1:8000/api"],
    ["http://localhost:51730/", false, "/api"],
    ["http://127.0.0.1:8000/", true, "http://127.0.0.1:8000/api"],
    ["http://kelva.localhost/index.html", true, "http://127.0.0.1:8000/api"],
  ])("%s (bridge: %s) → %s", (url, bridge, expected) => {
    jsdom.reconfigure({ url });
    if (bridge) installShell(() => "");
    expect(chooseBaseUrl()).toBe(expected);
  });
});

describe("getHostInvoke", () => {
  test.each([
    ["no bridge", undefined],
    ["no core", {}],
    ["no invoke", { core: {} }],
    ["invoke not a function", { core: { invoke: "x" } }],
  ])("%s gives nothing", (_name, bridge) => {
    (window as unknown as { __HOST__?: unknown }).__HOST__ = bridge;
    expect(getHostInvoke()).toBeUndefined();
  });

  test("calls the bridge's invoke with the command", async () => {
    const invoke = installShell(() => "tok");
    await expect(getHostInvoke()?.("get_api_token")).resolves.toBe("tok");
    expect(invoke).toHaveBeenCalledWith("get_api_token");
  });
});

describe("fetchShellToken", () => {
  test.each([
    ["text", () => "abc", "abc"],
    ["not text", () => 42, ""],
    ["a refusal", () => Promise.reject(new Error("no")), null],
  ])("the shell answering %s gives %j", async (_name, shell, expected) => {
    installShell(shell);
    await expect(fetchShellToken()).resolves.toBe(expected);
  });

  test("no bridge gives null", async () => {
    await expect(fetchShellToken()).resolves.toBe(null);
  });
});

describe("readPageToken", () => {
  test("stores the address token, removes it from the address and reuses it later", () => {
    jsdom.reconfigure({ url: "http://127.0.0.1:8000/?a=1&token=s%2Fecret&b=2#frag" });
    expect(readPageToken()).toBe("s/ecret");
    expect(localStorage.getItem("kelva_token")).toBe("s/ecret");
    expect(window.location.href).toBe("http://127.0.0.1:8000/?a=1&b=2#frag");

    jsdom.reconfigure({ url: "http://127.0.0.1:8000/" });
    expect(readPageToken()).toBe("s/ecret");
  });

  test("an empty parameter falls back to the stored token", () => {
    localStorage.setItem("kelva_token", "kept");
    jsdom.reconfigure({ url: "http://127.0.0.1:8000/?token=" });
    expect(readPageToken()).toBe("kept");
  });

  test("nothing given and nothing stored gives empty text", () => {
    expect(readPageToken()).toBe("");
  });

  test("storage that cannot be read gives empty text", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readPageToken()).toBe("");
  });

  test("storage that refuses the write still gives the address token for this load", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    jsdom.reconfigure({ url: "http://127.0.0.1:8000/?token=t1" });
    expect(readPageToken()).toBe("t1");
    expect(window.location.search).toBe("");
  });
});

describe("acquireToken", () => {
  function fakeClock() {
    let t = 1_000_000;
    return {
      now: () => t,
      wait: vi.fn(async (ms: number) => {
        t += ms;
      }),
    };
  }

  test("outside the shell returns the page token", async () => {
    localStorage.setItem("kelva_token", "page");
    await expect(acquireToken(fakeClock())).resolves.toBe("page");
  });

  test("returns the first non-empty token at once", async () => {
    const invoke = installShell(() => "tok");
    const clock = fakeClock();
    await expect(acquireToken(clock)).resolves.toBe("tok");
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(clock.wait).not.toHaveBeenCalled();
  });

  test("polls every 500 ms while the shell answers empty or non-text", async () => {
    const answers: unknown[] = ["", null, "", "late"];
    const invoke = installShell(() => answers.shift());
    const clock = fakeClock();
    await expect(acquireToken(clock)).resolves.toBe("late");
    expect(invoke).toHaveBeenCalledTimes(4);
    expect(clock.wait.mock.calls).toEqual([[500], [500], [500]]);
  });

  test("gives up with TokenTimeoutError after 30 s, about 61 calls", async () => {
    const invoke = installShell(() => "");
    const error = await acquireToken(fakeClock()).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TokenTimeoutError);
    expect((error as Error).message).toBe("Не удалось запуститься: сервис не ответил.");
    expect(invoke).toHaveBeenCalledTimes(61);
  });

  test("a refused call falls back to the page token without polling", async () => {
    localStorage.setItem("kelva_token", "page");
    const invoke = installShell(() => Promise.reject(new Error("refused")));
    const clock = fakeClock();
    await expect(acquireToken(clock)).resolves.toBe("page");
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(clock.wait).not.toHaveBeenCalled();
  });

  test("a refused call with no page token gives empty text", async () => {
    installShell(() => Promise.reject(new Error("refused")));
    await expect(acquireToken(fakeClock())).resolves.toBe("");
  });
});
