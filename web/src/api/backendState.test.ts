import { afterEach, describe, expect, test } from "vitest";
import {
  BACKEND_STATE_WAIT_MS,
  ensureOwnBackend,
  FOREIGN_PEER_MESSAGE,
  untrustedProjectMessage,
} from "./backendState";
import { StartupRefusedError } from "./errors";
import { installShell, removeShell } from "./testing";

afterEach(removeShell);

// A clock that moves only when the code waits.
function clock() {
  let t = 0;
  const waits: number[] = [];
  return {
    now: () => t,
    wait: async (ms: number) => {
      waits.push(ms);
      t += ms;
    },
    waits,
  };
}

describe("ensureOwnBackend", () => {
  const cases: {
    name: string;
    answers: unknown[]; // the shell's answers in turn; an Error is a refusal
    refusal?: string;
    waits: number;
  }[] = [
    { name: "a shell without the command", answers: [new Error("unknown command")], waits: 0 },
    { name: "an answer of another shape", answers: ["ready"], waits: 0 },
    { name: "an unknown state", answers: [{ state: "odd" }], waits: 0 },
    { name: "ours at once", answers: [{ state: "ready" }], waits: 0 },
    { name: "no project: as before", answers: [{ state: "no_project" }], waits: 0 },
    { name: "given up on: the start-up says so", answers: [{ state: "failed" }], waits: 0 },
    {
      name: "ours after the shell's own wait",
      answers: [{ state: "starting" }, { state: "starting" }, { state: "ready" }],
      waits: 2,
    },
    {
      name: "another user's program",
      answers: [{ state: "starting" }, { state: "foreign_peer" }],
      refusal: FOREIGN_PEER_MESSAGE,
      waits: 1,
    },
    {
      name: "a project others may change",
      answers: [{ state: "untrusted_project", path: "C:\\Kelva" }],
      refusal: untrustedProjectMessage("C:\\Kelva"),
      waits: 0,
    },
  ];
  test.each(cases)("$name", async ({ answers, refusal, waits }) => {
    const queue = [...answers];
    const invoke = installShell((command) => {
      expect(command).toBe("backend_state");
      const answer = queue.length > 1 ? queue.shift() : queue[0];
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const c = clock();
    const result = ensureOwnBackend({ now: c.now, wait: c.wait });
    if (refusal) {
      await expect(result).rejects.toEqual(new StartupRefusedError(refusal));
    } else {
      await expect(result).resolves.toBeUndefined();
    }
    expect(c.waits.length).toBe(waits);
    expect(invoke).toHaveBeenCalledTimes(waits + 1);
  });

  test("outside the shell nothing is asked", async () => {
    await expect(ensureOwnBackend()).resolves.toBeUndefined();
  });

  test("a shell that stays undecided is waited for a bounded time", async () => {
    installShell(() => ({ state: "starting" }));
    const c = clock();
    await ensureOwnBackend({ now: c.now, wait: c.wait });
    expect(c.now()).toBeGreaterThanOrEqual(BACKEND_STATE_WAIT_MS);
    expect(c.now()).toBeLessThan(BACKEND_STATE_WAIT_MS + 1_000);
  });

  test("the texts say what holds the port, or which folder, and whom to ask", () => {
    expect(FOREIGN_PEER_MESSAGE).toContain("Порт 8000");
    expect(FOREIGN_PEER_MESSAGE).toContain("другого пользователя");
    expect(FOREIGN_PEER_MESSAGE).toContain("администратора");
    expect(untrustedProjectMessage("/srv/kelva")).toContain(": /srv/kelva.");
  });
});
