// @vitest-environment node
// Every request the client makes is one the development backend serves: each operation is
// called against a recording transport and its method and path are matched against the
// backend's own route list.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";
import { ApiClient } from "./client";
import { fakeTransport, ok } from "./testing";
import type { AgentUpdate, OnecProfileBody, UserBody } from "./types";

type Operation = Exclude<
  {
    [K in keyof ApiClient]-?: ApiClient[K] extends (...args: never[]) => Promise<unknown>
      ? K
      : never;
  }[keyof ApiClient],
  // Not operations: the general request and the transport it is given.
  "request" | "fetchImpl"
>;

// An id with a slash and a space: an encoded id must stay one path segment.
const ID = "a/b c";

const CALLS: Record<Operation, (api: ApiClient) => Promise<unknown>> = {
  health: (a) => a.health(),
  login: (a) => a.login("u", "p"),
  me: (a) => a.me(),
  logout: (a) => a.logout(),
  getAgents: (a) => a.getAgents(),
  updateAgent: (a) => a.updateAgent(ID, {} as AgentUpdate),
  validatePostFormat: (a) => a.validatePostFormat("f"),
  getSettings: (a) => a.getSettings(),
  updateSettings: (a) => a.updateSettings({}),
  testLlm: (a) => a.testLlm(),
  testOnec: (a) => a.testOnec(),
  resetHeadPrompt: (a) => a.resetHeadPrompt(),
  getOnecProfiles: (a) => a.getOnecProfiles(),
  createOnecProfile: (a) => a.createOnecProfile({} as OnecProfileBody),
  updateOnecProfile: (a) => a.updateOnecProfile(ID, {} as OnecProfileBody),
  deleteOnecProfile: (a) => a.deleteOnecProfile(ID),
  activateOnecProfile: (a) => a.activateOnecProfile(ID),
  testOnecProfile: (a) => a.testOnecProfile(ID),
  getUsers: (a) => a.getUsers(),
  createUser: (a) => a.createUser({} as UserBody),
  updateUser: (a) => a.updateUser(ID, {} as UserBody),
  deleteUser: (a) => a.deleteUser(ID),
  getLogs: (a) => a.getLogs(10, "ERROR"),
  setLogLevel: (a) => a.setLogLevel("DEBUG"),
  clearLogs: (a) => a.clearLogs(),
  getHistory: (a) => a.getHistory(`p:${ID}`),
  deleteHistory: (a) => a.deleteHistory(`p:${ID}`),
  sendChat: (a) =>
    a.sendChat({ message: "m", agent_id: "", conversation_id: "p:c", history: [], file_ids: [] }),
  sendConfirm: (a) => a.sendConfirm("p:c", true),
  uploadFile: (a) => a.uploadFile(new Blob(["x"]), "a.txt"),
};

interface Route {
  method: string;
  path: string;
}

const RUN_PY = fileURLToPath(new URL("../../../devbackend/run.py", import.meta.url));
const routes: Route[] = JSON.parse(
  execFileSync("python3", [RUN_PY, "--routes"], { encoding: "utf8" }),
);
// "/api/users/{id}" matches one non-empty path segment where the braces stand.
const served = routes.map((r) => ({
  method: r.method,
  path: new RegExp(`^${r.path.replace(/\{[^}/]+\}/g, "[^/]+")}$`),
}));

test("the table calls every operation of the client", () => {
  const operations = Object.getOwnPropertyNames(ApiClient.prototype).filter(
    (name) => !["constructor", "request", "send", "onNetworkError"].includes(name),
  );
  expect(Object.keys(CALLS).sort()).toEqual(operations.sort());
});

test.each(Object.entries(CALLS))("%s asks for a route the backend serves", async (_name, call) => {
  const { fetchImpl, sent } = fakeTransport(ok());
  await call(new ApiClient({ baseUrl: "http://127.0.0.1:8000/api", token: "t", fetchImpl }));
  expect(sent).toHaveLength(1);
  const { method } = sent[0];
  const path = new URL(sent[0].url).pathname;
  expect(
    served.some((r) => r.method === method && r.path.test(path)),
    `${method} ${path}`,
  ).toBe(true);
});
